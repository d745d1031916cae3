#pragma once

#include "interfaces/core/core_types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tidelink::service {

// What the connection layer needs of the platform layer. The platform layer
// sits above this library, so it installs its implementation here once at
// start; tests install a small one of their own.
class StackPlatform {
public:
    virtual ~StackPlatform() = default;

    // The private working folder for unix sockets and the TLS key files,
    // without a trailing "/".
    virtual std::string workingFolder() = 0;
    // This device as it announces itself to peers.
    virtual Device localDevice() = 0;
    // The persisted id of this installation; never empty.
    virtual std::string localDeviceId() = 0;
    // The id the player API reports: the announced id unless another one was
    // persisted for it.
    virtual std::string deviceId() { return localDeviceId(); }
    // The hint of the account signed in here; empty when none.
    virtual std::string localAccountHint() { return std::string(); }
    // The configured account id, else the default account id every device
    // shares; empty stands for the default.
    virtual std::string accountId() { return std::string(); }
    // The value the user gave the named setting in the program's settings;
    // empty when unset.
    virtual std::string userSetting(const std::string& /*name*/) { return std::string(); }
    // What the device manager tells peers about this machine (maker, model,
    // system version). Only the device manager asks.
    virtual ExtendedInfo localExtendedInfo() { return ExtendedInfo(); }
    // The application's id and the system's version, as the player client
    // tells a TV with each media source; empty when unknown.
    virtual std::string applicationId() { return std::string(); }
    virtual std::string systemVersion() { return std::string(); }
    // At most one name: the first non-loopback interface with an address of
    // the family. Throws SyscallException when the list cannot be read.
    virtual std::vector<std::string> interfaceNames(uint32_t family) = 0;
};

// Installs the implementation for the rest of the process; it is never
// destroyed. A later call replaces the earlier one (tests only).
void installStackPlatform(StackPlatform* platform);

// Throws InternalException "Stack platform not installed" before the first
// installStackPlatform.
StackPlatform& stackPlatform();

} // namespace tidelink::service
