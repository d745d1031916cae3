#pragma once

#include <cstdint>
#include <string>

namespace tidelink::platform::authentication {

// One shared secret with one peer device. local: this device created the
// secret (it answered the exchange) and checks the peer's tokens with it;
// otherwise the peer created it and this device makes tokens with it.
struct DeviceAuthenticationRecord {
    std::string secret;
    int32_t level = 0;
    bool local = false;
};

// Level and origin; the secret prints as "[censored]".
std::string toString(const DeviceAuthenticationRecord& record);

} // namespace tidelink::platform::authentication
