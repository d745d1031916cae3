/*
 * The install-service handle is built on the shared RemoteServiceImpl base, which calls back into
 * isRefused, logRefusal, connect, traceLookup and currentEndpoint. Each operation wraps one
 * InstallService call in a lambda and hands it to call with an optional failure text. That text is
 * set only when the id is missing. Version answers are normalised, so an empty reply, a reply that
 * is not UTF-8 and a missing result all read as kPackageNotInstalled.
 */
#include "tideplay/client/RemoteInstallServiceImpl.h"

#include "tideplay/client/InstallTideplayAdaptor.h"
#include "tideplay/client/RemotePlayerImpl.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/Utf8.h"

#include <thrift/TApplicationException.h>

namespace tideplay {

using apache::thrift::TApplicationException;
using tidelink::service::ClientFactory;

RemoteInstallServiceImpl::RemoteInstallServiceImpl(const ServiceEndpoint& endpoint) : realService_(endpoint) {}

// Refusal follows the install adaptor's suspending flag, not the player side's check.
bool RemoteInstallServiceImpl::isRefused() { return InstallTideplayAdaptor::isSuspending(); }

void RemoteInstallServiceImpl::logRefusal() {
    TPLOGE("RemoteInstallService network calls can not be excecuted after the InstallDiscoveryController "
           "has been closed.");
}

std::unique_ptr<RemoteInstallServiceImpl::InstallClient> RemoteInstallServiceImpl::connect(
    const ServiceEndpoint& endpoint) {
    // The player's time-outs: a TV that accepts and stalls must not hold
    // this queue, and every later close, for ever.
    return ClientFactory::getClient<InstallServiceClient>(endpoint.getDevice(), endpoint.getDescription(),
                                                          RemotePlayerImpl::connectionOptions());
}

std::shared_ptr<RemoteInstallServiceImpl> RemoteInstallServiceImpl::initWith(const ServiceEndpoint& endpoint) {
    // The object is made with new because the constructor is private.
    std::shared_ptr<RemoteInstallServiceImpl> service(new RemoteInstallServiceImpl(endpoint));
    TPLOGI("******** RemoteInstallServiceImpl - initWith:%p **************", static_cast<void*>(service.get()));
    const std::string uuid = service->uniqueIdentifier();
    // keep returns false when another object already holds this uuid. The new object is still
    // returned in that case; it is only not logged as kept.
    if (keep(uuid, service)) {
        TPLOGI("InstallService RemoteInstallServiceImpl initWith - serviceDic entry added: uuid=%s "
               "RemoteInstallServiceImpl=%p",
               uuid.c_str(), static_cast<void*>(service.get()));
    }
    return service;
}

std::shared_ptr<RemoteInstallServiceImpl> RemoteInstallServiceImpl::getExistingService(const std::string& uuid) {
    return existing(uuid);
}

void RemoteInstallServiceImpl::traceLookup(const RemoteInstallServiceImpl* service) {
    TPLOGI("getExistingService: service=%p", static_cast<const void*>(service));
}

std::string RemoteInstallServiceImpl::name() const {
    const std::string friendlyName = realService_.getExtendedInfo().get(RemotePlayerImpl::kFriendlyNameKey);
    // An empty friendly name falls back to the device uuid, so name() is never blank while the
    // uuid is set.
    return friendlyName.empty() ? realService_.getDeviceUuid() : friendlyName;
}

std::string RemoteInstallServiceImpl::uniqueIdentifier() const { return realService_.getDeviceUuid(); }

std::string RemoteInstallServiceImpl::installedVersionOf(const std::string& wireVersion) {
    // For example, an empty reply, or one cut in the middle of a multi-byte character, becomes
    // kPackageNotInstalled, while "2.3.1" passes through unchanged.
    return wireVersion.empty() || !tidelink::base::isValidUtf8(wireVersion) ? kPackageNotInstalled : wireVersion;
}

bool RemoteInstallServiceImpl::meansNotInstalled(const std::exception& failure) {
    const auto* application = dynamic_cast<const TApplicationException*>(&failure);
    // Only an application exception of type MISSING_RESULT counts. Any other type, or any other
    // exception class, gives false.
    return application != nullptr && application->getType() == TApplicationException::MISSING_RESULT;
}

Task<std::string> RemoteInstallServiceImpl::getInstalledPackageVersion(std::optional<std::string> packageId) {
    // When there is no package id, the failure text is passed to call, which the interface
    // describes as failing without a connection.
    const char* failure = packageId ? nullptr : kNilPackageId;
    return call<std::string>(
        [id = packageId.value_or("")](InstallClient& client) -> std::string {
            std::string version;
            try {
                client.getInstalledPackageVersion(version, id);
            } catch (const TApplicationException& e) {
                // The TV answered with neither a version nor an exception.
                if (meansNotInstalled(e)) {
                    return kPackageNotInstalled;
                }
                // Any other application exception is rethrown to call unchanged.
                throw;
            }
            // A normal reply still goes through installedVersionOf, so an empty or malformed
            // version also reads as not installed.
            return installedVersionOf(version);
        },
        failure);
}

Task<void> RemoteInstallServiceImpl::installByProductId(std::optional<std::string> productId) {
    const char* failure = productId ? nullptr : kNilProductId;
    // This follows the same pattern as the version call: the missing-id text goes to call, and the
    // lambda returns nothing.
    return call<void>([id = productId.value_or("")](InstallClient& client) { client.installByProductId(id); },
                      failure);
}

} // namespace tideplay
