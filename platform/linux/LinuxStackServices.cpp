/*
 * The Linux side of the core's stack-service calls. It starts and stops the reachability monitor,
 * socket forward engine, registrar, auth servers, device manager, property servers, activity
 * threads and external servers. Each start stores its thread handle or object in a member, and
 * each stop ends it and resets the member so a later start begins fresh. The auth external servers
 * and external servers receive engine_ as it stands, so startForwardEngine has to run before them.
 * The remaining methods forward to the service router, the cloud-manager stub, the timer manager
 * and the local identity.
 */
#include "platform/linux/LinuxStackServices.h"

#include "core/activity/ActivityManager.h"
#include "core/auth/AuthServers.h"
#include "core/servers/AuthService_server.h"
#include "core/registry/DeviceManagerService.h"
#include "core/registry/ExplorerMessage.h"
#include "core/messaging/MessageableThread.h"
#include "core/registry/RegistrarService.h"
#include "core/registry/ServiceRouter.h"
#include "core/servers/SocketForwardEngine.h"
#include "core/messaging/SystemMessage.h"
#include "core/activity/TimerManagerExpiryTimer.h"
#include "dac/service/PropertyBrokerService.h"
#include "dac/service/PropertySubscriptionService.h"
#include "platform/linux/LocalIdentity.h"
#include "platform/linux/Reachability.h"
#include "tideplay/core/TidePlayCore.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/core/ExternalPorts.h"
#include "sdk/cpp/core/StackPlatform.h"
#include "sdk/cpp/core/standin/TCommCommunicationManagerStub.h"
#include "sdk/cpp/core/PortProbe.h"
#include "sdk/thrift/core/ServiceDescriptions.h"

namespace {
constexpr char kLogTag[] = "tpcore";
}

namespace tideplay {

using tidelink::base::MessageableThread;
using tidelink::base::SystemMessage;
using tidelink::service::ThreadHandle;
using tidelink::service::ServiceRouter;
using tidelink::service::TCommCommunicationManagerStub;

namespace {

// The monitor keeps its listeners for the life of the process and has no
// way to forget one, so the core (which a destroy ends) is not registered
// itself: this one forwards to whichever core is "main" now.
class NetworkChangeForwarder final : public ReachabilityListener {
public:
    // The message is posted to the thread named "main", with no pointer to a core held. The status
    // travels as its int32 value.
    void onNetworkChanged(NetworkStatus status) override {
        MessageableThread::postTo("main", new SystemMessage(SystemMessage::NetworkChange, static_cast<int32_t>(status)));
    }
};

// The static initializer runs once, even across threads. The forwarder is never deleted and stays
// registered for the process's life, across core restarts.
void registerForwarderOnce() {
    static bool registered = [] {
        Reachability::addListener(new NetworkChangeForwarder);
        return true;
    }();
    (void)registered;
}

} // namespace

LinuxStackServices::LinuxStackServices(DiscoveryManagerFactory makeDiscoveryManager)
    : makeDiscoveryManager_(std::move(makeDiscoveryManager)),
      externalServers_(std::make_unique<std::vector<tidelink::service::ExternalServerEntry>>()) {}

LinuxStackServices::~LinuxStackServices() = default;

// When create returns nothing, false is returned and no thread starts. The forwarder is registered
// only after a monitor exists. The monitor then runs on its own thread through
// reachabilityThread_.
bool LinuxStackServices::startReachability(ReachabilityListener* /*listener*/) {
    reachability_ = Reachability::create();
    if (!reachability_) {
        return false;
    }
    registerForwarderOnce();
    reachabilityThread_ = ThreadHandle(reachability_);
    reachabilityThread_.start();
    return true;
}

// stopMonitoring comes before join, so the monitor's loop can end and the join can return. The
// handle and monitor are then cleared for a later start.
void LinuxStackServices::stopReachability() {
    if (reachability_) {
        reachability_->stopMonitoring();
    }
    reachabilityThread_.join();
    reachabilityThread_ = ThreadHandle();
    reachability_.reset();
}

void LinuxStackServices::startForwardEngine() { engine_ = tidelink::service::createAndStartSocketForwardEngine(); }

// engine_ is cleared after stopping, so servers created later do not receive the stopped engine.
void LinuxStackServices::stopForwardEngine() {
    tidelink::service::stopSocketForwardEngine(engine_);
    engine_.reset();
}

// Each start asks the factory for a new discovery manager, and the registrar is built around it.
// registrarStarted_ is set before either thread starts, so stopRegistrar also covers a start that
// fails partway.
void LinuxStackServices::startRegistrar() {
    discovery_ = makeDiscoveryManager_();
    registrar_ = tidelink::service::newRegistrar(discovery_);
    registrarStarted_ = true;
    registrar_.first.start();
    registrar_.second.start();
}

bool LinuxStackServices::hasRegistrar() { return registrarStarted_; }

// stopRegistrar is called only for a registrar that exists. The callback thread then gets an extra
// stop and a join, the pair is reset, and hasRegistrar turns false.
void LinuxStackServices::stopRegistrar() {
    if (!registrar_.first.empty()) {
        tidelink::service::stopRegistrar(registrar_);
    }
    // Its Exit is normally queued already; one more does no harm and covers
    // an undone start attempt.
    if (auto callback = std::dynamic_pointer_cast<MessageableThread>(registrar_.second.runnable())) {
        callback->stop();
    }
    registrar_.second.join();
    registrar_ = {};
    registrarStarted_ = false;
}

void LinuxStackServices::restartDiscoveryCallback() {
    // The discovery-callback thread takes up its loop again after the failed
    // dispatch it reported; nothing needs starting.
    TPLOGI("discovery-callback service resumes after a failed dispatch");
}

std::shared_ptr<tidelink::service::DiscoveryManagerIf> LinuxStackServices::discoveryManager() { return discovery_; }

void LinuxStackServices::startAuthServers() {
    // The internal server starts first. The external one then receives the current forward engine,
    // and the authenticated transports are installed only once both run.
    authInternal_ = tidelink::service::newAuthInternalServer();
    authInternal_.start();
    authExternal_ = tidelink::service::newAuthExternalServer(engine_);
    authExternal_.start();
    tidelink::service::installAuthenticatedTransports();
}

void LinuxStackServices::stopAuthServers() {
    // Stopping reverses the start order: the transports go first, so nothing reaches a server that
    // is stopping. Empty handles are skipped.
    tidelink::service::removeAuthenticatedTransports();
    if (!authExternal_.empty()) {
        tidelink::service::stopAuthExternalServer(authExternal_);
        authExternal_ = ThreadHandle();
    }
    if (!authInternal_.empty()) {
        tidelink::service::stopAuthInternalServer(authInternal_);
        authInternal_ = ThreadHandle();
    }
}

void LinuxStackServices::cleanupAuthServerData() { tidelink::service::cleanupAuthServerData(); }

bool LinuxStackServices::hasDeviceManager() { return deviceManagerStarted_; }

void LinuxStackServices::startDeviceManager() {
    // hasDeviceManager turns true only after the thread has started.
    deviceManager_ = tidelink::service::newDeviceManagerServer();
    deviceManager_.start();
    deviceManagerStarted_ = true;
}

void LinuxStackServices::stopDeviceManager() {
    // stopDeviceManagerServer is called without checking the handle, unlike the other stops here.
    tidelink::service::stopDeviceManagerServer(deviceManager_);
    deviceManager_ = ThreadHandle();
    deviceManagerStarted_ = false;
}

void LinuxStackServices::startPropertyServers() {
    // Both servers are created before either starts.
    propertyBroker_ = tidelink::service::event::newPropertyBrokerServer();
    TPLOGI("Done instantiating property broker server");
    propertySubscriptions_ = tidelink::service::event::newPropertySubscriptionManagerServer();
    TPLOGI("Done instantiating property subs mgr server");
    propertyBroker_.start();
    propertySubscriptions_.start();
}

void LinuxStackServices::stopPropertyServers() {
    // Subscriptions stop before the broker, the reverse of the start order.
    if (!propertySubscriptions_.empty()) {
        tidelink::service::event::stopPropertySubscriptionServer(propertySubscriptions_);
        propertySubscriptions_ = ThreadHandle();
    }
    if (!propertyBroker_.empty()) {
        tidelink::service::event::stopPropertyBrokerServer(propertyBroker_);
        propertyBroker_ = ThreadHandle();
    }
}

void LinuxStackServices::startActivityServices() {
    // Subscription expiries run on the core's timer manager.
    activityThreads_ = tidelink::service::activity::newActivityManager(
        std::make_shared<tidelink::service::activity::TimerManagerExpiryTimer>(TidePlayCore::getTimerManager()));
    // newActivityManager returns the threads unstarted, and each one is started here.
    for (auto& thread : activityThreads_) {
        thread.start();
    }
}

void LinuxStackServices::stopActivityServices() {
    if (!activityThreads_.empty()) {
        tidelink::service::activity::stopActivityManager(activityThreads_);
    }
}

// Once the servers run, the plain and secure ports they report are stored through
// setExternalPorts.
void LinuxStackServices::startExternalServers(const std::vector<std::string>& channels) {
    tidelink::service::createAndStartExternalServers(*externalServers_, channels, engine_);
    setExternalPorts(tidelink::service::externalPlainPort(), tidelink::service::externalSecurePort());
}

void LinuxStackServices::recreateExternalServers(const std::vector<std::string>& channels) {
    // After recreating, the ports are stored again, because the rebuilt servers report their ports
    // anew.
    tidelink::service::recreateAndStartExternalServers(*externalServers_, channels, engine_);
    setExternalPorts(tidelink::service::externalPlainPort(), tidelink::service::externalSecurePort());
}

void LinuxStackServices::stopExternalServers(const std::vector<std::string>& channels) {
    tidelink::service::stopExternalServers(*externalServers_, channels);
}

bool LinuxStackServices::cloudManagerExpired() { return TCommCommunicationManagerStub::getInstance().isExpired(); }

void LinuxStackServices::cloudManagerInitialize() { TCommCommunicationManagerStub::getInstance().initialize(); }

// Renewing the cloud manager is done by sending it noop(0).
void LinuxStackServices::cloudManagerRenew() { TCommCommunicationManagerStub::getInstance().noop(0); }

void LinuxStackServices::cloudManagerShutDown() { TCommCommunicationManagerStub::getInstance().shutDown(); }

// The router fills the vector passed in, and a fresh one is returned each call.
std::vector<CoreStackServices::ServiceAndDevice> LinuxStackServices::allServiceRecords() {
    std::vector<ServiceAndDevice> records;
    ServiceRouter::getInstance().getAllServiceRecords(records);
    return records;
}

std::vector<CoreStackServices::ServiceAndDevice> LinuxStackServices::remoteServiceRecords() {
    std::vector<ServiceAndDevice> records;
    ServiceRouter::getInstance().getServiceRecords(records, ServiceRouter::RemoteRecords);
    return records;
}

void LinuxStackServices::deleteRemoteRecord(const tidelink::service::Description& service) {
    ServiceRouter::getInstance().deleteRecord(service, false);
}

void LinuxStackServices::refreshLocalDeviceRecords() {
    // The device is rebuilt from the local identity, and the router updates the records held under
    // its uuid.
    tidelink::service::Device self = myDevice();
    ServiceRouter::getInstance().updateRecordsWithDevice(self.uuid, self);
}

// The same id by which the service table tells this device's records.
std::string LinuxStackServices::localDeviceUuid() { return tidelink::service::stackPlatform().localDeviceId(); }

// The expiry reaches the discovery-callback thread by name, as an Expired ExplorerMessage tagged
// "mDNS".
void LinuxStackServices::postExpired(const tidelink::service::Description& service,
                                     const tidelink::service::Device& device) {
    MessageableThread::postTo("discovery-callback",
                              new tidelink::service::ExplorerMessage(tidelink::service::ExplorerMessage::Expired,
                                                                     "mDNS", service, device));
}

tidelink::service::Description LinuxStackServices::deviceManagerDescription() {
    return tidelink::service::DeviceManagerDescription();
}

// The same timer manager drives the activity subscription expiries.
void LinuxStackServices::stopTimerManager() { TidePlayCore::getTimerManager()->stop(); }

void LinuxStackServices::stopServiceRouter() { ServiceRouter::getInstance().stop(); }

int32_t LinuxStackServices::availablePort() { return tidelink::service::getAvailablePort(); }

std::string LinuxStackServices::deviceId() { return myDeviceId(); }

// The plain port is set first, then the secure one.
void LinuxStackServices::setExternalPorts(int32_t plain, int32_t secure) {
    tidelink::service::setExternalPlainPort(plain);
    tidelink::service::setExternalSecurePort(secure);
}

} // namespace tideplay
