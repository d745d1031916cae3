#pragma once

#include "interfaces/core/core_types.h"
#include "sdk/cpp/core/StackPlatform.h"
#include "support/SigpipeIgnored.h"

#include <mutex>
#include <string>
#include <vector>

namespace orbelletest {

// The platform seam with fixed answers and a working folder of the test's
// own; installed while it lives.
class TestPlatform : public tidelink::service::StackPlatform {
public:
    explicit TestPlatform(std::string folder);
    ~TestPlatform() override;

    std::string workingFolder() override;
    tidelink::service::Device localDevice() override;
    std::string localDeviceId() override;
    std::vector<std::string> interfaceNames(uint32_t family) override;
    std::string applicationId() override;
    std::string systemVersion() override;

    std::mutex mutex;
    std::string folder;
    tidelink::service::Device device;
    std::vector<std::string> interfaces{"lo-test0"};
    // As the machine's platform gives them on a Debian 12 desktop.
    std::string appId = "org.orbelle.Orbelle";
    std::string osVersion = "12";
};

} // namespace orbelletest
