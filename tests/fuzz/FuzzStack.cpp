/*
 * Builds, once per process, the small service stack the fuzz entries call into. It makes a
 * temporary working folder that is removed at exit, silences logging, installs a platform
 * describing a local fuzz device with no network interfaces, and starts a registrar without
 * discovery, waiting until its Unix socket listens. Entries call instance() before they build
 * processors, and forgetRemoteRecords between inputs.
 */
#include "tests/fuzz/FuzzStack.h"

#include "tests/fuzz/QuietLog.h"

#include "core/registry/DiscoveryManagerIf.h"
#include "core/registry/RegistrarService.h"
#include "core/registry/ServiceRouter.h"
#include "sdk/cpp/core/StackPlatform.h"
#include "sdk/cpp/core/TTransportManager.h"
#include "sdk/thrift/core/ServiceDescriptions.h"
#include "tests/support/NoDiscovery.h"
#include "tests/support/UnixSocketListening.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

using tidelink::service::ServiceRouter;

namespace orbellefuzz {

namespace {

using tidelink::service::Description;

class FuzzPlatform final : public tidelink::service::StackPlatform {
public:
    explicit FuzzPlatform(std::string folder) : folder_(std::move(folder)) {
        device_.uuid = "FUZZ0000000000000000000000000001";
        device_.friendlyName = "Fuzz Phone";
        device_.deviceType = 1;
    }
    std::string workingFolder() override { return folder_; }
    tidelink::service::Device localDevice() override { return device_; }
    std::string localDeviceId() override { return device_.uuid; }
    // No interface names for any index, so the stack sees no network interfaces.
    std::vector<std::string> interfaceNames(uint32_t) override { return {}; }

private:
    std::string folder_;
    tidelink::service::Device device_;
};

std::string makeFolder() {
    const char* base = std::getenv("TMPDIR");
    // TMPDIR is used only when set and not empty; mkdtemp replaces the six X characters in place,
    // so pattern becomes the made folder's path.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/orbelle-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make the fuzz working folder " + pattern);
    }
    return pattern;
}

// A global, because atexit takes only a function without arguments.
std::string removeAtExit;

void removeFolder() {
    std::error_code ignored;
    // Errors are ignored so removal at exit cannot throw.
    std::filesystem::remove_all(removeAtExit, ignored);
}

} // namespace

FuzzStack& FuzzStack::instance() {
    // Made with new and never deleted, so its destructor never runs at exit; only the folder is
    // cleaned up, through atexit.
    static FuzzStack* const stack = new FuzzStack();
    return *stack;
}

FuzzStack::FuzzStack() : folder_(makeFolder()) {
    removeAtExit = folder_;
    std::atexit(&removeFolder);
    QuietLog::install();
    // The platform is installed before the registrar is made and started.
    tidelink::service::installStackPlatform(new FuzzPlatform(folder_));

    registrar_ = tidelink::service::newRegistrar(std::make_shared<orbelletest::NoDiscovery>());
    registrar_.first.start();
    registrar_.second.start();
    const std::string socket = tidelink::service::TTransportManager()
                                   .defaultEndpoint("unx", tidelink::service::RegistrarDescription())
                                   .getLocalEndpoint()
                                   .path;
    // Polls every 10 ms and gives up after 500 tries, about five seconds.
    for (int i = 0; !orbelletest::isUnixSocketListening(socket); ++i) {
        if (i == 500) {
            throw std::runtime_error("the registrar never came up on " + socket);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void FuzzStack::forgetRemoteRecords() {
    std::vector<ServiceRouter::ServiceAndDevice> learned;
    // The list is dropped on return, so the method works only through what this call does to the
    // router's singleton.
    ServiceRouter::getInstance().getServiceRecords(learned, ServiceRouter::RemoteRecords);
}

} // namespace orbellefuzz
