/*
 * Declares the stack's exception family. One base stores a message and returns it unchanged from
 * what(). Most subclasses add only a type to catch by. SyscallException also keeps the error
 * number, and AuthenticationException puts a fixed prefix before its text. SectionNotFound and
 * NameNotFound both derive from ConfigurationException, so a caller can catch either one alone or
 * both through the parent.
 */
#pragma once

#include <exception>
#include <string>

namespace tidelink::base {

// The stack's failure family: one message text, returned unchanged by what().
class Exception : public std::exception {
public:
    // A null text gives an empty message, because a std::string cannot be built from a null
    // pointer.
    explicit Exception(const char* text) : message_(text ? text : "") {}
    explicit Exception(const std::string& text) : message_(text) {}
    // The pointer points into message_, so it stays valid only as long as the exception object
    // does.
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

class InternalException : public Exception {
public:
    using Exception::Exception;
};

class CryptoException : public Exception {
public:
    using Exception::Exception;
};

// Message is the text followed by " (<errno>)"; the number is kept as well.
class SyscallException : public Exception {
public:
    SyscallException(int errorNumber, const char* text);
    SyscallException(int errorNumber, const std::string& text) : SyscallException(errorNumber, text.c_str()) {}
    int errorNumber() const noexcept { return errorNumber_; }

private:
    int errorNumber_;
};

class ConfigurationException : public Exception {
public:
    using Exception::Exception;
};

class SectionNotFound : public ConfigurationException {
public:
    using ConfigurationException::ConfigurationException;
};

class NameNotFound : public ConfigurationException {
public:
    using ConfigurationException::ConfigurationException;
};

} // namespace tidelink::base

namespace tidelink::service {

// Its message always begins "AuthenticationException: ".
class AuthenticationException : public base::Exception {
public:
    explicit AuthenticationException(const std::string& text) : base::Exception("AuthenticationException: " + text) {}
    // Null becomes empty before the prefix is added, so the message is then exactly
    // "AuthenticationException: ".
    explicit AuthenticationException(const char* text) : AuthenticationException(std::string(text ? text : "")) {}
};

class TTidelinkTransportError : public base::Exception {
public:
    using base::Exception::Exception;
};

class TCommUnsupportedException : public base::Exception {
public:
    using base::Exception::Exception;
};

} // namespace tidelink::service
