#include "tideplay/client/TideplayAdaptor.h"

#include "tideplay/client/EndpointListChange.h"
#include "tideplay/client/RemotePlayerImpl.h"
#include "tideplay/client/StatusCallbackService.h"
#include "tideplay/core/DiscoveryListener.h"
#include "tideplay/core/ServiceEndpointFilter.h"
#include "tideplay/core/StateListener.h"
#include "sdk/cpp/base/KeepAlive.h"
#include "sdk/cpp/base/Logger.h"

#include <atomic>
#include <exception>
#include <mutex>

namespace {
constexpr char kLogTag[] = "TideplayAdaptor";
}

namespace tideplay {

namespace {

// Process-wide: the flags outlive every adaptor and are read on the player
// queues.
std::atomic<bool> suspending{false};
std::atomic<bool> suspendedReported{false};

struct LimitsSlot {
    std::mutex mutex;
    TideplayAdaptor::Limits limits;
};

LimitsSlot& limitsSlot() {
    static LimitsSlot* slot = new LimitsSlot();
    return *slot;
}

PlayerServiceEndpoint playerEndpointOf(const ServiceEndpoint& endpoint) {
    return PlayerServiceEndpoint{endpoint.getDevice(), endpoint.getDescription(),
                                 endpoint.getExtendedInfo().values()};
}

} // namespace

// The stack's state listener over an adaptor; the stack keeps it until the
// process ends, so it is never freed.
class TPStateListener : public StateListener {
public:
    explicit TPStateListener(std::shared_ptr<TideplayAdaptor> adaptor) : adaptor_(std::move(adaptor)) {}
    virtual ~TPStateListener() = default;

    void onInitialized() override { adaptor_->handleTPInitialized(); }
    void onSuspended() override { adaptor_->handleTPSuspended(); }
    void onResumed() override { adaptor_->handleTPResumed(); }

private:
    std::shared_ptr<TideplayAdaptor> adaptor_;
};

class TPServiceEndpointListener : public DiscoveryListener {
public:
    explicit TPServiceEndpointListener(std::shared_ptr<TideplayAdaptor> adaptor) : adaptor_(std::move(adaptor)) {}
    virtual ~TPServiceEndpointListener() = default;

    void servicesAvailable(const std::vector<ServiceEndpoint>& endpoints) override {
        adaptor_->servicesAvailable(endpoints);
    }

private:
    std::shared_ptr<TideplayAdaptor> adaptor_;
};

TideplayAdaptor::TideplayAdaptor(std::string serviceId, std::shared_ptr<PlayerDiscoveryListener> listener,
                                 std::shared_ptr<TidePlay> tidePlay)
    : tidePlay_(std::move(tidePlay)), serviceIdStr_(std::move(serviceId)), discoveryListener_(std::move(listener)) {}

std::shared_ptr<TideplayAdaptor> TideplayAdaptor::initTideplay(std::shared_ptr<PlayerDiscoveryListener> listener,
                                                               bool enableLogs) {
    return initTideplay(kDefaultPlayerServiceId, std::move(listener), enableLogs);
}

std::shared_ptr<TideplayAdaptor> TideplayAdaptor::initTideplay(const std::string& serviceId,
                                                               std::shared_ptr<PlayerDiscoveryListener> listener,
                                                               bool enableLogs, std::shared_ptr<TidePlay> tidePlay) {
    RemotePlayerImpl::setSuspendingCheck(&TideplayAdaptor::isSuspending);
    if (!tidePlay) {
        tidePlay = TidePlay::getInstance();
    }
    std::shared_ptr<TideplayAdaptor> adaptor(new TideplayAdaptor(serviceId, std::move(listener), std::move(tidePlay)));
    adaptor->start(enableLogs);
    return adaptor;
}

TidePlay::Settings TideplayAdaptor::clientSettings(const char* deviceName, const char* deviceType,
                                                   bool enableLogs) {
    return TidePlay::Settings{{"log-level", enableLogs ? "7" : "0"},
                              {"perf-log-level", "0"},
                              {"device-name", deviceName},
                              {"enable-cloud", "no"},
                              {"zove-device-type", deviceType}};
}

TidePlay::Settings TideplayAdaptor::settingsFor(bool enableLogs) {
    return clientSettings(kDeviceName, kDeviceType, enableLogs);
}

void TideplayAdaptor::start(bool enableLogs) {
    const TidePlay::Settings settings = settingsFor(enableLogs);
    // The stack calls its state listener until the process ends.
    tpStateListener_ = tidelink::base::keepForProcessLifetime(std::make_shared<TPStateListener>(shared_from_this()));
    tpServiceEndpointListener_ = std::make_shared<TPServiceEndpointListener>(shared_from_this());
    try {
        tidePlay_->initialize(settings, tpStateListener_, nullptr);
    } catch (const std::exception& e) {
        TPLOGE("TidePlay initialize failed with std exception: %s ", e.what());
    }
}

void TideplayAdaptor::setLimits(const Limits& limits) {
    LimitsSlot& slot = limitsSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.limits = limits;
}

TideplayAdaptor::Limits TideplayAdaptor::limits() {
    LimitsSlot& slot = limitsSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    return slot.limits;
}

bool TideplayAdaptor::isSuspending() { return suspending.load(); }

bool TideplayAdaptor::isSuspendedReported() { return suspendedReported.load(); }

void TideplayAdaptor::handleTPInitialized() {
    try {
        tidePlay_->getDiscoveryManager()->addListener(tpServiceEndpointListener_,
                                                      std::make_shared<IdFilter>(serviceIdStr_));
    } catch (const std::exception& e) {
        TPLOGE("TidePlay discovery()->addListener failed with std exception: %s ", e.what());
    }
}

void TideplayAdaptor::handleTPSuspended() { suspendedReported.store(true); }

void TideplayAdaptor::handleTPResumed() {
    suspendedReported.store(false);
    StatusCallbackService::registerCallback(*tidePlay_);
}

void TideplayAdaptor::servicesAvailable(const std::vector<ServiceEndpoint>& endpoints) {
    const std::vector<ServiceEndpoint> previous = std::move(previousEndpoints_);
    previousEndpoints_ = endpoints;
    const EndpointListChange change = EndpointListChange::between(previous, endpoints);
    for (const auto& endpoint : change.removed) {
        removeService(endpoint);
    }
    for (const auto& endpoint : change.added) {
        addService(endpoint);
    }
}

void TideplayAdaptor::addService(const ServiceEndpoint& endpoint) {
    if (!discoveryListener_) {
        return;
    }
    std::shared_ptr<RemotePlayerImpl> player = RemotePlayerImpl::getExistingPlayer(endpoint.getDeviceUuid());
    if (player) {
        player->setRealService(playerEndpointOf(endpoint));
    } else {
        player = RemotePlayerImpl::initWith(playerEndpointOf(endpoint));
        StatusCallbackService::registerForFirstPlayer(*tidePlay_);
    }
    discoveryListener_->deviceDiscovered(player);
}

void TideplayAdaptor::removeService(const ServiceEndpoint& endpoint) {
    std::shared_ptr<RemotePlayerImpl> player = RemotePlayerImpl::getExistingPlayer(endpoint.getDeviceUuid());
    if (player && discoveryListener_) {
        discoveryListener_->deviceLost(player);
    }
}

void TideplayAdaptor::waitForOperationsInFlight(OperationsInFlight& operations) {
    const Limits bound = limits();
    operations.waitUntilIdle(bound.closeWaits, bound.closeWait);
}

void TideplayAdaptor::teardown() {
    StatusCallbackService::unregisterCallback(*tidePlay_);
    suspending.store(true);
    waitForOperationsInFlight(RemotePlayerImpl::operationsInFlight());
    try {
        tidePlay_->suspend();
    } catch (const std::exception& e) {
        TPLOGE("TidePlay suspend() failed with std exception: %s ", e.what());
    }
}

void TideplayAdaptor::resume() {
    // A resume also counts while the close has not been reported suspended
    // yet: the core orders it after the suspend, and a lost resume would
    // refuse every player operation until the next close.
    if (!suspending.load() && !suspendedReported.load()) {
        return;
    }
    try {
        tidePlay_->resume();
        suspending.store(false);
    } catch (const std::exception& e) {
        TPLOGE("TidePlay resume() failed with std exception: %s ", e.what());
    }
}

} // namespace tideplay
