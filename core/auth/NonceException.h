#pragma once

#include <stdexcept>
#include <string>

namespace tidelink::service {

// A rejected or unmakeable nonce. Code 0: an ordinary rejection; 1: a full
// table; 2: a replayed nonce.
class NonceException : public std::runtime_error {
public:
    NonceException(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
    int code() const noexcept { return code_; }

private:
    int code_;
};

// Codes above 0 first log "Hacking attempt detected!".
[[noreturn]] void createAndThrowNonceException(const std::string& message, int code);

} // namespace tidelink::service
