#pragma once

#include "sdk/cpp/core/StackPlatform.h"

namespace tideplay {

// The connection layer's view of this machine: the stack's working folder,
// this device as the local identity describes it, its interfaces and the
// user's settings.
class LinuxStackPlatform : public tidelink::service::StackPlatform {
public:
    std::string workingFolder() override;
    tidelink::service::Device localDevice() override;
    std::string localDeviceId() override;
    std::string deviceId() override;
    std::string localAccountHint() override;
    std::string accountId() override;
    // From the persisted store: the program's settings file.
    std::string userSetting(const std::string& name) override;
    tidelink::service::ExtendedInfo localExtendedInfo() override;
    // getAppId and getOSVersion.
    std::string applicationId() override;
    std::string systemVersion() override;
    std::vector<std::string> interfaceNames(uint32_t family) override;
};

// Installs the platform seams the stack needs (this one and the DNS-SD
// helper's) unless some are installed already; the first call does it.
void installLinuxStackPlatformOnce();

} // namespace tideplay
