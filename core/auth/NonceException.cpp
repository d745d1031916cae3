/*
 * Raises nonce rejections, logging an error first when the code marks a full table or a replay.
 */
#include "core/auth/NonceException.h"

#include "sdk/cpp/base/Logger.h"

namespace {
constexpr char kLogTag[] = "noncemanager";
}

namespace tidelink::service {

void createAndThrowNonceException(const std::string& message, int code) {
    if (code > 0) {
        TPLOGE("Hacking attempt detected!");
    }
    throw NonceException(message, code);
}

} // namespace tidelink::service
