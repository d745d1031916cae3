#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace tideplay {

// What settings parsing needs from around it; the core hands in the real
// ones, tests their own.
struct CoreSettingsEnvironment {
    // A free TCP port, for "port"/"secure-port" absent or "0".
    std::function<int32_t()> availablePort;
    // This device's id when the map gives no "device-id".
    std::function<std::string()> deviceId;
};

struct CorePorts {
    int32_t plain = 0;
    int32_t secure = 0;
};

// Stores every entry of the map in the configuration store's "DEFAULT"
// section (in key order), interpreting the keys the core knows, then
// validates the result. Throws std::runtime_error "Failed to parse as
// integer: ..." for a port that is not a number and Exception with the
// first failing rule's text. The store keeps what was parsed either way.
CorePorts parseCoreSettings(const std::map<std::string, std::string>& settings,
                            const CoreSettingsEnvironment& environment);

// Throws Exception with the first failing rule's text.
void validateCoreSettings(const CorePorts& ports);

// The first 12 characters of the keyed hash of the account id.
std::string accountHintFor(const std::string& accountId);

// Stores "account-id" and its hint (an empty hint for an empty id).
void setAccountInEnv(const std::string& accountId);

} // namespace tideplay
