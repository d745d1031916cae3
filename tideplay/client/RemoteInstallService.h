#pragma once

// A caller's handle on the app-install service of one TV. name() and
// uniqueIdentifier() answer at once; the two operations return a task at
// once that completes later on the service's own serial queue.

#include "sdk/cpp/base/Task.h"

#include <optional>
#include <string>

namespace tideplay {

using tidelink::base::Task;

class RemoteInstallService {
public:
    // What getInstalledPackageVersion answers for a package the TV does not have.
    static constexpr char kPackageNotInstalled[] = "PACKAGE_NOT_INSTALLED";

    virtual ~RemoteInstallService() = default;

    // The device's friendly name, or its uuid when that is empty.
    virtual std::string name() const = 0;
    // The device uuid.
    virtual std::string uniqueIdentifier() const = 0;

    // The installed version of the package, or kPackageNotInstalled. No
    // package id fails without a connection.
    virtual Task<std::string> getInstalledPackageVersion(std::optional<std::string> packageId) = 0;
    // Asks the TV to install the product. No product id fails without a
    // connection.
    virtual Task<void> installByProductId(std::optional<std::string> productId) = 0;
};

} // namespace tideplay
