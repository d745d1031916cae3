#pragma once

// The handle on the app-install service of one TV. Every operation is one
// connection through the client factory and one InstallService call, run on
// the service's own serial queue; its task completes there. A TV keeps its
// first object, with the endpoint it was made with, for the life of the
// process: the client factory takes the TV's current routes from the
// registrar, so a TV that moved is still reached.

#include "tideplay/client/RemoteInstallService.h"
#include "tideplay/client/RemoteServiceImpl.h"
#include "tideplay/core/ServiceEndpoint.h"
#include "sdk/cpp/core/ClientFactory.h"

#include "interfaces/install/InstallService.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace tideplay {

class RemoteInstallServiceImpl : public RemoteInstallService, public RemoteServiceImpl<RemoteInstallServiceImpl> {
public:
    static constexpr char kLogTag[] = "RemoteInstallServiceImpl";
    static constexpr char kNilPackageId[] = "Package name cannot be nil";
    static constexpr char kNilProductId[] = "Product id cannot be nil";

    // A new service object for the endpoint. The first one of a device uuid
    // is kept for the life of the process and found again by
    // getExistingService; a later one is returned but not kept.
    static std::shared_ptr<RemoteInstallServiceImpl> initWith(const ServiceEndpoint& endpoint);
    static std::shared_ptr<RemoteInstallServiceImpl> getExistingService(const std::string& uuid);

    std::string name() const override;
    std::string uniqueIdentifier() const override;

    Task<std::string> getInstalledPackageVersion(std::optional<std::string> packageId) override;
    Task<void> installByProductId(std::optional<std::string> productId) override;

    // The answer for the version the TV sent: itself, or kPackageNotInstalled
    // when it is empty or not valid UTF-8.
    static std::string installedVersionOf(const std::string& wireVersion);
    // Whether a failure of the version call means the TV answered with
    // neither a version nor an exception (missing result).
    static bool meansNotInstalled(const std::exception& failure);

    const ServiceEndpoint& realService() const { return realService_; }

private:
    friend class RemoteServiceImpl<RemoteInstallServiceImpl>;
    using InstallClient = tidelink::service::ClientFactory::ScopedTransportClient<InstallServiceClient>;

    explicit RemoteInstallServiceImpl(const ServiceEndpoint& endpoint);

    static bool isRefused();
    static void logRefusal();
    static void traceLookup(const RemoteInstallServiceImpl* service);
    static std::unique_ptr<InstallClient> connect(const ServiceEndpoint& endpoint);
    const ServiceEndpoint& currentEndpoint() const { return realService_; }

    const ServiceEndpoint realService_;
};

} // namespace tideplay
