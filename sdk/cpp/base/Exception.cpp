#include "sdk/cpp/base/Exception.h"

#include <charconv>

namespace {

std::string withErrorNumber(const char* text, int errorNumber) {
    char digits[16];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, errorNumber);
    (void)ec;
    std::string message = text ? text : "";
    message += " (";
    message.append(digits, end);
    message += ")";
    return message;
}

} // namespace

SyscallException::SyscallException(int errorNumber, const char* text)
    : Exception(withErrorNumber(text, errorNumber)), errorNumber_(errorNumber) {}
