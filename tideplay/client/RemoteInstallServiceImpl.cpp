#include "tideplay/client/RemoteInstallServiceImpl.h"

#include "tideplay/client/CountedOperation.h"
#include "tideplay/client/SettleTask.h"
#include "tideplay/client/InstallTideplayAdaptor.h"
#include "tideplay/client/RemotePlayerImpl.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/core/ClientFactory.h"

#include "interfaces/install/InstallService.h"
#include "sdk/cpp/base/Utf8.h"

#include <thrift/TApplicationException.h>

#include <map>
#include <mutex>
#include <type_traits>
#include <variant>

namespace {
constexpr char kLogTag[] = "RemoteInstallServiceImpl";
}

namespace tideplay {

using apache::thrift::TApplicationException;
using tidelink::base::TaskCompletionSource;
using tidelink::service::ClientFactory;

namespace {

// Class-wide state: made once, never destroyed, so no static destructor
// runs while a service queue still works.
struct ClassState {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<RemoteInstallServiceImpl>> serviceDic;
    OperationsInFlight activeNetworkCalls;
};

ClassState& classState() {
    static ClassState* state = new ClassState();
    return *state;
}

using InstallClient = ClientFactory::ScopedTransportClient<InstallServiceClient>;

} // namespace

RemoteInstallServiceImpl::RemoteInstallServiceImpl(const ServiceEndpoint& endpoint)
    : realService_(endpoint), queue_(kQueueName) {}

std::shared_ptr<RemoteInstallServiceImpl> RemoteInstallServiceImpl::initWith(const ServiceEndpoint& endpoint) {
    std::shared_ptr<RemoteInstallServiceImpl> service(new RemoteInstallServiceImpl(endpoint));
    TPLOGI("******** RemoteInstallServiceImpl - initWith:%p **************", static_cast<void*>(service.get()));
    const std::string uuid = service->uniqueIdentifier();
    ClassState& state = classState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.serviceDic.emplace(uuid, service).second) {
        TPLOGI("InstallService RemoteInstallServiceImpl initWith - serviceDic entry added: uuid=%s "
               "RemoteInstallServiceImpl=%p",
               uuid.c_str(), static_cast<void*>(service.get()));
    }
    return service;
}

std::shared_ptr<RemoteInstallServiceImpl> RemoteInstallServiceImpl::getExistingService(const std::string& uuid) {
    std::shared_ptr<RemoteInstallServiceImpl> service;
    {
        ClassState& state = classState();
        std::lock_guard<std::mutex> lock(state.mutex);
        auto found = state.serviceDic.find(uuid);
        if (found != state.serviceDic.end()) {
            service = found->second;
        }
    }
    TPLOGI("getExistingService: service=%p", static_cast<void*>(service.get()));
    return service;
}

std::string RemoteInstallServiceImpl::name() const {
    const std::string friendlyName = realService_.getExtendedInfo().get(RemotePlayerImpl::kFriendlyNameKey);
    return friendlyName.empty() ? realService_.getDeviceUuid() : friendlyName;
}

std::string RemoteInstallServiceImpl::uniqueIdentifier() const { return realService_.getDeviceUuid(); }

OperationsInFlight& RemoteInstallServiceImpl::operationsInFlight() { return classState().activeNetworkCalls; }

int RemoteInstallServiceImpl::getActiveNetworkCalls() { return operationsInFlight().count(); }

void RemoteInstallServiceImpl::incrementActiveNetworkCalls() { operationsInFlight().increment(); }

void RemoteInstallServiceImpl::decrementActiveNetworkCalls() { operationsInFlight().decrement(); }

std::string RemoteInstallServiceImpl::installedVersionOf(const std::string& wireVersion) {
    return wireVersion.empty() || !tidelink::base::isValidUtf8(wireVersion) ? kPackageNotInstalled : wireVersion;
}

bool RemoteInstallServiceImpl::meansNotInstalled(const std::exception& failure) {
    const auto* application = dynamic_cast<const TApplicationException*>(&failure);
    return application != nullptr && application->getType() == TApplicationException::MISSING_RESULT;
}

template <typename T, typename Call>
Task<T> RemoteInstallServiceImpl::call(std::optional<std::string> argument, const char* nilDomain, Call call) {
    auto source = std::make_shared<TaskCompletionSource<T>>();
    Task<T> task = source->task();
    queue_.post([self = shared_from_this(), source, argument = std::move(argument), nilDomain,
                 call = std::move(call)]() mutable {
        CountedOperation counted(operationsInFlight());
        if (InstallTideplayAdaptor::isSuspending()) {
            TPLOGE("RemoteInstallService network calls can not be excecuted after the InstallDiscoveryController "
                   "has been closed.");
            source->setError(RemotePlayerImpl::kStackErrorDomain);
            return;
        }
        if (!argument) {
            source->setError(nilDomain);
            return;
        }
        settleTask(
            *source,
            [&] {
                // The player's time-outs: a TV that accepts and stalls must
                // not hold this queue, and every later close, for ever.
                auto client = ClientFactory::getClient<InstallServiceClient>(
                    self->realService_.getDevice(), self->realService_.getDescription(),
                    RemotePlayerImpl::connectionOptions());
                return call(*client, *argument);
            },
            [](const std::string& failure) { TPLOGE("Exception calling service: %s", failure.c_str()); });
    });
    return task;
}

Task<std::string> RemoteInstallServiceImpl::getInstalledPackageVersion(std::optional<std::string> packageId) {
    return call<std::string>(std::move(packageId), kNilPackageId,
                             [](InstallClient& client, const std::string& id) -> std::string {
                                 std::string version;
                                 try {
                                     client.getInstalledPackageVersion(version, id);
                                 } catch (const TApplicationException& e) {
                                     // The TV answered with neither a version
                                     // nor an exception.
                                     if (meansNotInstalled(e)) {
                                         return kPackageNotInstalled;
                                     }
                                     throw;
                                 }
                                 return installedVersionOf(version);
                             });
}

Task<void> RemoteInstallServiceImpl::installByProductId(std::optional<std::string> productId) {
    return call<void>(std::move(productId), kNilProductId, [](InstallClient& client, const std::string& id) {
        client.installByProductId(id);
        return std::monostate{};
    });
}

} // namespace tideplay
