/*
 * Maps any transport error to a status: a HandshakeRefusal's own code, found through dynamic_cast,
 * and 500 otherwise.
 */
#include "sdk/cpp/core/HandshakeRefusal.h"

namespace tidelink::service {

int32_t HandshakeRefusal::statusOf(const TTidelinkTransportError& error) noexcept {
    const auto* refusal = dynamic_cast<const HandshakeRefusal*>(&error);
    return refusal ? refusal->status() : 500;
}

} // namespace tidelink::service
