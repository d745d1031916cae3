#include "sdk/cpp/core/ExternalPorts.h"

#include <atomic>

namespace tidelink::service {

namespace {
// Trivially destructible: readable from any thread until the process ends.
std::atomic<int32_t> plainPort{16000};
std::atomic<int32_t> securePort{16016};
} // namespace

int32_t externalPlainPort() {
    return plainPort.load();
}

int32_t externalSecurePort() {
    return securePort.load();
}

void setExternalPlainPort(int32_t port) {
    plainPort.store(port);
}

void setExternalSecurePort(int32_t port) {
    securePort.store(port);
}

} // namespace tidelink::service
