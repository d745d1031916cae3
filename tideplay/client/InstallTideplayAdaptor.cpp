#include "tideplay/client/InstallTideplayAdaptor.h"

#include "tideplay/client/EndpointListChange.h"
#include "tideplay/client/RemoteInstallServiceImpl.h"
#include "tideplay/client/TideplayAdaptor.h"
#include "tideplay/core/DiscoveryListener.h"
#include "tideplay/core/ServiceEndpointFilter.h"
#include "tideplay/core/StateListener.h"
#include "sdk/cpp/base/KeepAlive.h"
#include "sdk/cpp/base/Logger.h"

#include <atomic>
#include <exception>

namespace {
constexpr char kLogTag[] = "InstallTideplayAdaptor";
}

namespace tideplay {

namespace {

// Process-wide and apart from the player side's: the flags outlive every
// adaptor and are read on the install services' queues.
std::atomic<bool> suspending{false};
std::atomic<bool> suspendedReported{false};

// Where the endpoint stands in the list it was delivered in.
int indexIn(const std::vector<ServiceEndpoint>& list, const ServiceEndpoint& endpoint) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].matches(endpoint)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace

// The stack's state listener over an adaptor; the stack keeps it until the
// process ends, so it is never freed.
class InstallTPStateListener : public StateListener {
public:
    explicit InstallTPStateListener(std::shared_ptr<InstallTideplayAdaptor> adaptor) : adaptor_(std::move(adaptor)) {}
    virtual ~InstallTPStateListener() = default;

    void onInitialized() override {
        TPLOGI("******** InstallTPStateListener.onInitialized called **************");
        adaptor_->handleTPInitialized();
    }
    void onSuspended() override {
        TPLOGI("******** InstallTPStateListener.onSuspended called **************");
        adaptor_->handleTPSuspended();
    }
    void onResumed() override {
        TPLOGI("******** InstallTPStateListener.onResumed called **************");
        adaptor_->handleTPResumed();
    }

private:
    std::shared_ptr<InstallTideplayAdaptor> adaptor_;
};

class InstallTPServiceEndpointListener : public DiscoveryListener {
public:
    explicit InstallTPServiceEndpointListener(std::shared_ptr<InstallTideplayAdaptor> adaptor)
        : adaptor_(std::move(adaptor)) {}
    virtual ~InstallTPServiceEndpointListener() = default;

    void servicesAvailable(const std::vector<ServiceEndpoint>& endpoints) override {
        TPLOGI("******** InstallTPServiceEndpointListener.servicesAvailable **************");
        adaptor_->servicesAvailable(endpoints);
    }

private:
    std::shared_ptr<InstallTideplayAdaptor> adaptor_;
};

InstallTideplayAdaptor::InstallTideplayAdaptor(std::shared_ptr<InstallServiceDiscoveryListener> listener,
                                               std::shared_ptr<TidePlay> tidePlay)
    : tidePlay_(std::move(tidePlay)), serviceIdStr_(kInstallServiceId), discoveryListener_(std::move(listener)) {}

std::shared_ptr<InstallTideplayAdaptor> InstallTideplayAdaptor::initTideplay(
    std::shared_ptr<InstallServiceDiscoveryListener> listener, bool enableLogs, std::shared_ptr<TidePlay> tidePlay) {
    if (!tidePlay) {
        tidePlay = TidePlay::getInstance();
    }
    std::shared_ptr<InstallTideplayAdaptor> adaptor(new InstallTideplayAdaptor(std::move(listener), std::move(tidePlay)));
    adaptor->start(enableLogs);
    return adaptor;
}

TidePlay::Settings InstallTideplayAdaptor::settingsFor(bool enableLogs) {
    return TideplayAdaptor::clientSettings(kDeviceName, kDeviceType, enableLogs);
}

void InstallTideplayAdaptor::start(bool enableLogs) {
    const TidePlay::Settings settings = settingsFor(enableLogs);
    // The stack calls its state listener until the process ends.
    tpStateListener_ =
        tidelink::base::keepForProcessLifetime(std::make_shared<InstallTPStateListener>(shared_from_this()));
    tpServiceEndpointListener_ = std::make_shared<InstallTPServiceEndpointListener>(shared_from_this());
    try {
        tidePlay_->initialize(settings, tpStateListener_, nullptr);
    } catch (const std::exception& e) {
        TPLOGE("TidePlay initialize failed with std exception: %s ", e.what());
    }
}

bool InstallTideplayAdaptor::isSuspending() { return suspending.load(); }

bool InstallTideplayAdaptor::isSuspendedReported() { return suspendedReported.load(); }

void InstallTideplayAdaptor::handleTPInitialized() {
    TPLOGI("******** handleTPReady **************");
    try {
        tidePlay_->getDiscoveryManager()->addListener(tpServiceEndpointListener_,
                                                      std::make_shared<IdFilter>(serviceIdStr_));
    } catch (const std::exception& e) {
        TPLOGE("TidePlay discovery()->addListener failed with std exception: %s ", e.what());
    }
}

void InstallTideplayAdaptor::handleTPSuspended() { suspendedReported.store(true); }

// The install side has no callback service to register again.
void InstallTideplayAdaptor::handleTPResumed() { suspendedReported.store(false); }

void InstallTideplayAdaptor::servicesAvailable(const std::vector<ServiceEndpoint>& endpoints) {
    const std::vector<ServiceEndpoint> previous = std::move(previousEndpoints_);
    previousEndpoints_ = endpoints;
    const EndpointListChange change = EndpointListChange::between(previous, endpoints);
    for (const auto& endpoint : change.removed) {
        TPLOGI("Removed ServiceEndpoint[%d] %s\n", indexIn(previous, endpoint), endpoint.toString().c_str());
        removeService(endpoint);
    }
    for (const auto& endpoint : change.added) {
        TPLOGI("Added ServiceEndpoint[%d] %s\n", indexIn(endpoints, endpoint), endpoint.toString().c_str());
        addService(endpoint);
    }
}

void InstallTideplayAdaptor::addService(const ServiceEndpoint& endpoint) {
    if (!discoveryListener_) {
        return;
    }
    // A TV found again keeps its first object and that object's endpoint.
    std::shared_ptr<RemoteInstallServiceImpl> service =
        RemoteInstallServiceImpl::getExistingService(endpoint.getDeviceUuid());
    if (service) {
        TPLOGI("********Discovered Existing Service********");
    } else {
        TPLOGI("********Discovered a new service - Creating Service instance********");
        service = RemoteInstallServiceImpl::initWith(endpoint);
    }
    discoveryListener_->installServiceDiscovered(service);
}

void InstallTideplayAdaptor::removeService(const ServiceEndpoint& endpoint) {
    std::shared_ptr<RemoteInstallServiceImpl> service =
        RemoteInstallServiceImpl::getExistingService(endpoint.getDeviceUuid());
    if (service && discoveryListener_) {
        TPLOGI("********Install Service Discovery - Removing Service********");
        discoveryListener_->installServiceLost(service);
    }
}

void InstallTideplayAdaptor::teardown() {
    suspending.store(true);
    TideplayAdaptor::waitForOperationsInFlight(RemoteInstallServiceImpl::operationsInFlight());
    TPLOGI("******** suspend TP **************");
    try {
        tidePlay_->suspend();
    } catch (const std::exception& e) {
        TPLOGE("TidePlay suspend() failed with std exception: %s ", e.what());
    }
}

void InstallTideplayAdaptor::resume() {
    // As on the player side, a resume also counts while the close has not
    // been reported suspended yet: the core orders it after the suspend, and
    // a lost resume would refuse every install operation until the next
    // close.
    if (!suspending.load() && !suspendedReported.load()) {
        return;
    }
    TPLOGI("******** resume TP **************");
    try {
        tidePlay_->resume();
        suspending.store(false);
    } catch (const std::exception& e) {
        TPLOGE("TidePlay resume() failed with std exception: %s ", e.what());
    }
}

} // namespace tideplay
