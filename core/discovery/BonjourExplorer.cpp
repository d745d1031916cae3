/*
 * Runs the mDNS explorer: a message thread owning a platform helper that browses and publishes the
 * device manager, a pool of fetch workers, and a ledger of announcements. Resolved announcements
 * are judged, entered in the ledger and queued as fetches; their results return as ResolveComplete
 * messages that dispatch turns into router records and callbacks. Removals take a device's inet
 * route away only when the ledger says the removed announcement gave it. m_Lock guards the helper,
 * m_PoolLock the pool and m_AnnouncementsLock the ledger; cleanupHelper clears the ledger, so
 * fetches begun under an old helper record nothing.
 */
#include "core/discovery/BonjourExplorer.h"

#include "core/discovery/ServiceInstanceName.h"
#include "core/discovery/BonjourDevMgrServiceFetcher.h"
#include "core/discovery/BonjourExplorerPlatform.h"
#include "core/discovery/BonjourExplorerRules.h"
#include "core/registry/ExplorerMessage.h"
#include "core/discovery/MdnsConstants.h"
#include "core/registry/ServiceRouter.h"
#include "core/messaging/SystemMessage.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/LogRateLimiter.h"
#include "sdk/cpp/base/LogUtils.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/sslUtil.h"
#include "sdk/cpp/base/stringex.h"
#include "sdk/cpp/core/ExternalPorts.h"
#include "sdk/cpp/core/RouteEndpoint.h"
#include "sdk/cpp/core/StackPlatform.h"
#include "sdk/thrift/core/ServiceDescriptions.h"
#include "sdk/thrift/core/RecordPrinters.h"
#include "sdk/thrift/core/TidelinkConstants.h"

#include <thrift/concurrency/ThreadFactory.h>

#include <chrono>
#include <exception>
#include <thread>

using tidelink::base::hashForLog;
using tidelink::base::printStackTrace;
using tidelink::base::startswith;
using tidelink::service::TidelinkConstants;

namespace {
constexpr char kLogTag[] = "bonjour-explorer";
constexpr char kExplorerId[] = "mDNS";
constexpr char kCallbackThread[] = "discovery-callback";
constexpr char kExplorerThread[] = "bonjour-exp";

// One process-wide pointer to the current explorer, allocated once and never deleted, so it stays
// usable during static destruction; it is a non-owning copy set by newBonjourServer and cleared by
// the destructor.
std::atomic<tidelink::service::BonjourExplorer*>& processExplorer() {
    static auto* explorer = new std::atomic<tidelink::service::BonjourExplorer*>(nullptr);
    return *explorer;
}

const std::string& deviceManagerSid() {
    return TidelinkConstants::get().deviceManagerServiceId;
}

// Sends an explorer event for one service and device to the discovery-callback thread, tagged with
// the mDNS explorer id.
void postToCallbacks(int32_t code, const tidelink::service::Description& service,
                     const tidelink::service::Device& device) {
    tidelink::base::MessageableThread::postTo(
        kCallbackThread, new tidelink::service::ExplorerMessage(code, kExplorerId, service, device));
}

} // namespace

namespace tidelink::service {

// The pointer is stored before the handle is returned, so resolve handlers and BONJOUR_EXPLORER
// can reach the explorer; the handle, not the pointer, keeps it alive.
tidelink::service::ThreadHandle newBonjourServer() {
    TPLOGI("Instantiating bonjour server...");
    auto explorer = std::make_shared<BonjourExplorer>();
    processExplorer().store(explorer.get());
    return tidelink::service::ThreadHandle(explorer);
}

// Returns null, after logging an error, when no explorer is registered; callers must check before
// use.
BonjourExplorer* BONJOUR_EXPLORER() {
    BonjourExplorer* explorer = processExplorer().load();
    if (explorer == nullptr) {
        TPLOGE("Bonjour explorer was not initialized. Is mDNS discovery enabled?");
    }
    return explorer;
}

BonjourExplorer::BonjourExplorer() : MessageableThread(kExplorerThread) {
    // The pool exists before the helper starts: an announcement resolved
    // before this thread runs is fetched too, not dropped (its device
    // might not announce itself again for a long time).
    auto pool = apache::thrift::concurrency::ThreadManager::newSimpleThreadManager(kFetchWorkers, 0);
    // Joinable workers: the pool joins them when it stops, so none still
    // touches the pool's monitor while it is destroyed (detached ones can).
    pool->threadFactory(std::make_shared<apache::thrift::concurrency::ThreadFactory>(false));
    pool->start();
    m_ThreadManager = pool;
    TPLOGI("Instantiating runloop servicing the Bonjour updates...");
    // createHelper installs the handlers and starts the helper thread; false tells the helper this
    // is not a restart.
    createHelper(false);
    m_ExplorerId = kExplorerId;
}

// The helper stops first so its resolve handler queues no more fetches, then the pool joins its
// workers; the pointer is cleared only if it still names this instance, leaving a newer explorer
// registered.
BonjourExplorer::~BonjourExplorer() {
    cleanupHelper();
    stopPool();
    BonjourExplorer* self = this;
    processExplorer().compare_exchange_strong(self, nullptr);
}

void BonjourExplorer::initialize() {
    // The helper's handlers are installed by createHelper, before its thread starts.
}

// Takes a fresh helper from the platform and binds its browse, removal and resolve handlers to
// this explorer before its thread starts, all under m_Lock so resolve and publish never see a
// half-made helper.
void BonjourExplorer::createHelper(bool restart) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Helper = bonjourExplorerPlatform().getHelper();
    m_Helper->setRestart(restart);
    m_Helper->setBrowseStartedHandler([this](bool started) { postExplorerUp(started); });
    m_Helper->setServiceRemovedHandler([this](const std::string& name) { handleBonjourRemoveService(name); });
    m_Helper->setServiceResolvedHandler([this](const std::string& ipv4, const std::string& ipv6, uint32_t port,
                                               const std::string& name, const TxtMap& txt) {
        handleBonjourResolveService(ipv4, ipv6, port, name, txt);
    });
    m_HelperThread = tidelink::service::ThreadHandle(m_Helper);
    m_HelperThread.start();
}

// Does nothing without a helper, so repeated calls are harmless. The run loop is stopped before
// join so the helper thread can return; none of the handlers takes m_Lock, so joining while
// holding it cannot deadlock. m_AnnouncementsLock is taken inside m_Lock here, and no path takes
// them in the other order.
void BonjourExplorer::cleanupHelper() {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (!m_Helper) {
        return;
    }
    m_Helper->StopBonjourRunLoop();
    m_HelperThread.join();
    m_HelperThread = tidelink::service::ThreadHandle();
    TPLOGI("BonjourExplorer::cleanupHelper helperThread joined");
    bonjourExplorerPlatform().resetHelper();
    m_Helper.reset();
    // The next helper reports every announcement afresh; fetches of the
    // old one's still under way record nothing.
    std::lock_guard<std::mutex> announcements(m_AnnouncementsLock);
    m_Announcements.clear();
}

// After recreating the helper, polls its run loop up to kRestartPolls times, 5 ms apart; if it
// never runs the device manager stays unpublished, otherwise it is published with m_Lock still
// held.
void BonjourExplorer::restartHelper() {
    cleanupHelper();
    createHelper(true);
    std::lock_guard<std::mutex> guard(m_Lock);
    for (int poll = 0; m_Helper && !m_Helper->isRunLoopRunning() && poll < kRestartPolls; ++poll) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!m_Helper || !m_Helper->isRunLoopRunning()) {
        TPLOGW("Runloop is not running, device manager cannot be published");
        return;
    }
    publishLocked(true);
}

// The started flag is ignored: main is told the mDNS explorer is up either way.
void BonjourExplorer::postExplorerUp(bool) {
    tidelink::base::MessageableThread::postTo(
        "main", new tidelink::base::SystemMessage(tidelink::base::SystemMessage::ExplorerUp, std::string(kExplorerId)));
}

// Starts the helper thread under m_Lock and marks the explorer started, serves messages until
// stopped, then stops the pool; an exception is logged and ends this thread.
void BonjourExplorer::run() {
    tidelink::base::setCurrentThreadName("bonjour-explorer");
    try {
        TPLOGI("Starting bonjour server...");
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_HelperThread.start();
            m_Started.store(true);
        }
        processMessages();
        stopPool();
        TPLOGI("Bonjour server exited");
    } catch (const std::exception& e) {
        TPLOGE("BonjourExplorer run failed with exception: %s ", e.what());
        printStackTrace(e.what());
    }
}

// Takes ownership of every message and deletes it on return. Non-explorer messages return true
// unless they are system messages, which return false; explorer messages always return true, even
// when handling throws.
bool BonjourExplorer::dispatch(tidelink::base::Message* raw) {
    std::unique_ptr<tidelink::base::Message> message(raw);
    TPLOGI("Bonjour: message=%s", message ? message->name() : "null");
    if (!message) {
        return true;
    }
    auto* explorerMessage = dynamic_cast<ExplorerMessage*>(message.get());
    if (explorerMessage == nullptr) {
        return dynamic_cast<tidelink::base::SystemMessage*>(message.get()) == nullptr;
    }
    // A malformed notice costs that notice only, never the explorer's thread.
    try {
        switch (explorerMessage->getCode()) {
        case ExplorerMessage::Dump:
            TPLOGE("dump Method Not implmented");
            break;
        // A search asks the helper to resolve the cached names, then forwards the filter to the
        // callback thread.
        case ExplorerMessage::Resolve: {
            resolve(explorerMessage->getPositional<Description>(0));
            auto* forward = new ExplorerMessage(ExplorerMessage::Resolve);
            forward->setPositional(0, explorerMessage->getPositional<Description>(0));
            tidelink::base::MessageableThread::postTo(kCallbackThread, forward);
            break;
        }
        case ExplorerMessage::ResolveComplete:
            // Results are dropped while m_DropResolved is set or when they carry another explorer
            // id; a result without an announcement name is dropped too, so every fetched result
            // goes through the ledger.
            if (!m_DropResolved.load() && explorerMessage->getPositional<std::string>(0) == kExplorerId) {
                const auto result = explorerMessage->getPositional<DeviceServices>(1);
                const auto announcement = explorerMessage->getPositional<std::string>(2);
                if (!announcement.empty()) {
                    processResolveCompleteMessage(result.device, result.services, announcement);
                }
            }
            break;
        // Results for this device carry no announcement name, so they are recorded without asking
        // the ledger.
        case ExplorerMessage::ResolveCompleteHashedServiecs:
            if (!m_DropResolved.load() && explorerMessage->getPositional<std::string>(0) == kExplorerId) {
                processResolveCompleteMessage(explorerMessage->getPositional<Device>(1),
                                              explorerMessage->getPositional<std::vector<Description>>(2),
                                              std::string());
            }
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        TPLOGE("BonjourExplorer dropped %s: %s", explorerMessage->name(), e.what());
    }
    return true;
}

void BonjourExplorer::handleBonjourResolveService(const std::string& ipv4, const std::string& ipv6, uint32_t port,
                                                  const std::string& name, const TxtMap& txt) {
    TPLOGI("(ResolveCb TP) RESOLVE: Handling BonjourResolveService with name: %s, on %s:%d %s\n", name.c_str(),
           hashForLog(ipv4).c_str(), static_cast<int>(port), hashForLog(ipv6).c_str());
    // Every resolution, even one rejected below, takes the name out of the router's browse cache.
    ServiceRouter::getInstance().removeServiceIdFromBrowseCache(name);
    // An IPv4 loopback address is rejected before parsing; judgeAnnouncement checks loopback again
    // with the full facts.
    if (ipv4 == "127.0.0.1") {
        TPLOGI("Invalid inet address for service - loopback address, likely due to no connectivity");
        return;
    }
    ServiceName parsed;
    try {
        parsed = parse_ServiceName(name);
    } catch (const std::exception& e) {
        TPLOGI("Invalid mDNS service name %s: %s", name.c_str(), e.what());
        return;
    }
    StackPlatform& platform = stackPlatform();
    const Device local = platform.localDevice();
    AnnouncementFacts facts;
    facts.ipv4 = ipv4;
    facts.ipv6 = ipv6;
    facts.port = port;
    facts.serviceId = parsed.serviceId;
    facts.nameUuid = parsed.uuid;
    facts.txt = txt;
    facts.localUuid = platform.localDeviceId();
    // Local addresses are filled from the local inet route when it exists, so the judge can
    // compare them against the announced ones; otherwise they stay empty.
    const auto route = local.routes.find(TidelinkConstants::get().channelInet);
    if (route != local.routes.end()) {
        facts.localIpv4 = route->second.ipv4;
        facts.localIpv6 = route->second.ipv6;
    }
    const AnnouncementVerdict verdict = judgeAnnouncement(facts);
    switch (verdict) {
    case AnnouncementVerdict::Loopback:
        TPLOGI("Invalid inet address for service - loopback address, likely due to no connectivity");
        return;
    case AnnouncementVerdict::OtherService:
        TPLOGI("Invalid mDNS service name %s, expecting %s", parsed.serviceId.c_str(), deviceManagerSid().c_str());
        return;
    case AnnouncementVerdict::UuidMismatch:
    case AnnouncementVerdict::ForeignOwnUuid:
    case AnnouncementVerdict::BadPort:
        TPLOGW("Announcement %s ignored: %s", name.c_str(), verdictName(verdict));
        return;
    // An announcement of this device is not fetched: its services come from the router by hash and
    // go back to the explorer thread as a hashed-services result with the local device.
    case AnnouncementVerdict::OwnDevice: {
        std::vector<Description> services;
        ServiceRouter::getInstance().getServicesForHash(services, parsed.servicesHash);
        TPLOGI("BonjourResolveService for local virtual device id %s ignored", parsed.uuid.c_str());
        auto* message = new ExplorerMessage(ExplorerMessage::ResolveCompleteHashedServiecs);
        message->setPositional(0, std::string(kExplorerId));
        message->setPositional(1, local);
        message->setPositional(2, services);
        tidelink::base::MessageableThread::postTo(kExplorerThread, message);
        return;
    }
    case AnnouncementVerdict::Fetch:
        break;
    }
    Device device;
    // A TXT record that cannot be turned into a device drops the announcement before the ledger
    // sees it.
    try {
        device = deviceFromTxtRecord(txt, ipv4, ipv6, static_cast<int32_t>(port));
    } catch (const std::exception& e) {
        TPLOGW("Announcement %s ignored: %s", name.c_str(), e.what());
        return;
    }
    TPLOGI("(ResolveCb TP) Resolve: Fetching service on device=%s", service::toString(device).c_str());
    {
        std::lock_guard<std::mutex> announcements(m_AnnouncementsLock);
        // The ledger learns of the announcement before its fetch is queued, so the fetch's result
        // finds it there; the address is IPv4, or IPv6 when IPv4 is empty.
        m_Announcements.resolved(parsed.uuid, name, ipv4.empty() ? ipv6 : ipv4);
    }
    auto fetcher = std::make_shared<BonjourDevMgrServiceFetcher>(device, parsed.servicesHash, name);
    // The fetch goes through the process pointer; with no registered explorer it is dropped.
    if (BonjourExplorer* explorer = processExplorer().load()) {
        explorer->addFetchTask(std::move(fetcher));
    }
}

// Swaps the pool out under m_PoolLock and stops it outside the lock, so addFetchTask calls
// arriving meanwhile see no pool and return instead of waiting on one that is stopping.
void BonjourExplorer::stopPool() {
    std::shared_ptr<apache::thrift::concurrency::ThreadManager> pool;
    {
        std::lock_guard<std::mutex> guard(m_PoolLock);
        pool.swap(m_ThreadManager);
    }
    if (pool) {
        pool->stop();
    }
}

void BonjourExplorer::addFetchTask(std::shared_ptr<apache::thrift::concurrency::Runnable> task) {
    std::lock_guard<std::mutex> guard(m_PoolLock);
    // After stopPool the pool is null and fetches are dropped without a log; each queued fetch is
    // given kFetchTimeoutMs, and a failing add loses that fetch.
    if (!m_ThreadManager) {
        return;
    }
    try {
        // The pool has no pending limit, so adding never waits for room; a
        // zero add time-out only takes the pool's lock plainly (a timed lock
        // there gains nothing).
        m_ThreadManager->add(std::move(task), 0, kFetchTimeoutMs);
    } catch (const std::exception& e) {
        TPLOGE("fetch not queued: %s", e.what());
    }
}

void BonjourExplorer::processResolveCompleteMessage(const Device& device, const std::vector<Description>& services,
                                                    const std::string& announcement) {
    TPLOGI("source-device=%s, num-import-services=%zd", service::toString(device).c_str(),
           static_cast<ssize_t>(services.size()));
    // An empty service list changes nothing, not even the ledger.
    if (services.empty()) {
        return;
    }
    std::lock_guard<std::mutex> announcements(m_AnnouncementsLock);
    using Recording = AnnouncementLedger::Recording;
    // An empty announcement name skips the ledger and records; otherwise the ledger decides, and
    // on Record it now names this announcement as the device's route.
    switch (announcement.empty() ? Recording::Record : m_Announcements.recorded(device.uuid, announcement)) {
    case Recording::Record:
        break;
    case Recording::Gone:
        TPLOGI("Announcement %s has gone: its services are not recorded", announcement.c_str());
        return;
    case Recording::AddressFull:
        TPLOGW_LIMITED("Announcement %s is not recorded: its address holds as many devices as one may",
                       announcement.c_str());
        return;
    }
    const std::string& inet = TidelinkConstants::get().channelInet;
    for (const Description& service : services) {
        // The lookup sits inside the loop, so a device without an inet route logs once per service
        // and records none.
        const auto route = device.routes.find(inet);
        if (route == device.routes.end()) {
            TPLOGE("source-device=%s is missing inet route", service::toString(device).c_str());
            continue;
        }
        const std::vector<Endpoint> endpoints{to_endpoint(route->second, false)};
        // Checked per service, so a network change during the loop stops any further records.
        if (m_DropResolved.load()) {
            break;
        }
        // Each service is recorded with the device's inet endpoint, then reported to callbacks as
        // Resolved.
        ServiceRouter::getInstance().addRecordForExplorer(service, endpoints, device, std::string(), kExplorerId);
        postToCallbacks(ExplorerMessage::Resolved, service, device);
    }
}

void BonjourExplorer::handleBonjourRemoveService(const std::string& name) {
    ServiceRouter& router = ServiceRouter::getInstance();
    router.removeServiceIdFromBrowseCache(name);
    ServiceName parsed;
    try {
        parsed = parse_ServiceName(name);
    } catch (const std::exception& e) {
        return;
    }
    // Names of other services or of this device only leave the browse cache.
    if (parsed.serviceId != deviceManagerSid() || parsed.uuid == stackPlatform().localDeviceId()) {
        return;
    }
    TPLOGI("(BrowseCb TP) REMOVE: service '%s'", name.c_str());
    std::lock_guard<std::mutex> announcements(m_AnnouncementsLock);
    if (!m_Announcements.removed(parsed.uuid, name)) {
        // A newer announcement of the device gave the route it has now.
        TPLOGI("Removal of %s leaves the device's route: it is not the one this announcement gave", name.c_str());
        return;
    }
    Device device;
    // Device and services are read before the route is taken away, for the Expired callbacks that
    // follow.
    router.getDevice(device, parsed.uuid);
    std::vector<Description> services;
    router.getServicesForDevice(services, parsed.uuid);
    router.removeRouteFromRecords(parsed.uuid, TidelinkConstants::get().channelInet, std::string());
    for (const Description& service : services) {
        postToCallbacks(ExplorerMessage::Expired, service, device);
    }
}

// Reads the browse cache before taking m_Lock; each name starting with the filter's sid or the
// device manager's sid is passed to the helper to resolve.
void BonjourExplorer::resolve(const Description& filter) {
    std::vector<std::string> names;
    ServiceRouter::getInstance().getBrowseCache(names);
    std::lock_guard<std::mutex> guard(m_Lock);
    if (!m_Helper) {
        TPLOGW("BonjourHelper has been deleted, cannot resolve");
        return;
    }
    for (const std::string& name : names) {
        if (!startswith(name, filter.sid.c_str()) && !startswith(name, deviceManagerSid().c_str())) {
            continue;
        }
        TPLOGD("Resolving %s %s", name.c_str(), service::toString(filter).c_str());
        m_Helper->ResolveBonjourService(name);
        TPLOGI("finished ResolvingService: %s\n", filter.sid.c_str());
    }
}

void BonjourExplorer::createService(const Description& service) {
    // Publishing goes ahead with WiFi reachability or with no monitor at all, and is skipped
    // otherwise. The device manager is withdrawn and published again so its services hash is
    // computed afresh from the services now visible.
    const int32_t status = bonjourExplorerPlatform().currentReachabilityStatus();
    if (status == BonjourExplorerPlatform::kNoMonitor) {
        TPLOGD("Reachability is NULL in BonjourExplorer::createService");
    } else if (status != BonjourExplorerPlatform::kWifi) {
        TPLOGI("Bonjour createService skipped since it's not WIFI_REACHABLE");
        return;
    }
    TPLOGI("announce service (%s)", service::toString(service).c_str());
    unpublishDeviceManager();
    publishDeviceManager();
    postToCallbacks(ExplorerMessage::Publish, service, stackPlatform().localDevice());
}

void BonjourExplorer::removeService(const Description& service) {
    TPLOGI("de-announce service (%s)", service::toString(service).c_str());
    unpublishDeviceManager();
    // Removing the device manager itself leaves it unpublished; removing any other service
    // republishes it with a new hash.
    if (service.sid != deviceManagerSid()) {
        publishDeviceManager();
    }
    postToCallbacks(ExplorerMessage::Unpublish, service, stackPlatform().localDevice());
}

void BonjourExplorer::publishDeviceManager() {
    std::lock_guard<std::mutex> guard(m_Lock);
    publishLocked(false);
}

// Caller holds m_Lock. Each publication takes a new instance counter, so a republished device
// announces under a new instance name.
void BonjourExplorer::publishLocked(bool onRestart) {
    if (!m_Helper) {
        return;
    }
    MdnsPublishInfo info;
    info.description = DeviceManagerDescription();
    info.device = stackPlatform().localDevice();
    std::vector<Description> local;
    ServiceRouter::getInstance().getLocalVisibleServices(local);
    info.servicesHash = ServiceRouter::getInstance().retrieveServiceHash(local, std::string());
    info.subtype = make_Subtype(info.device.accountHint, MdnsConstants::get().serviceType);
    if (onRestart) {
        TPLOGI("Publishing DeviceManager on restart runloop with hash:%s, accoutHint:%s", info.servicesHash.c_str(),
               info.device.accountHint.c_str());
    }
    info.instanceName = makeInstanceName(info, nextInstanceCounter());
    publish(info);
}

// Labels the device manager in the router with the instance name, then registers it on the plain
// port, with the secure port carried in the TXT record; m_Helper must be set, which publishLocked
// checks.
void BonjourExplorer::publish(const MdnsPublishInfo& info) {
    TPLOGI("Publish service name=%s, type=%s, subtype=%s", info.instanceName.c_str(),
           MdnsConstants::get().serviceType.c_str(), info.subtype.c_str());
    ServiceRouter::getInstance().labelService(info.description.sid, info.instanceName);
    m_Helper->RegisterBonjourService(info.instanceName, makeTxtRecord(info, externalSecurePort()),
                                     externalPlainPort());
}

// Cancels by the device manager's sid, not by the instance name that was published.
void BonjourExplorer::unpublishDeviceManager() {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (!m_Helper) {
        TPLOGW("BonjourHelper has been deleted, cannot unpublish");
        return;
    }
    m_Helper->CancelBonjourRegistration(deviceManagerSid());
}

// Every remote record loses its inet route and is reported Expired, while records of this device
// stay; a device with several services has its route removed once per service.
void BonjourExplorer::expireRemoteServices() {
    ServiceRouter& router = ServiceRouter::getInstance();
    std::vector<ServiceRouter::ServiceAndDevice> records;
    router.getAllServiceRecords(records);
    const std::string localId = stackPlatform().localDeviceId();
    for (const auto& [service, device] : records) {
        if (device.uuid == localId) {
            continue;
        }
        router.removeRouteFromRecords(device.uuid, TidelinkConstants::get().channelInet, std::string());
        postToCallbacks(ExplorerMessage::Expired, service, device);
    }
}

// On WiFi, results arriving while the helper is torn down are dropped, then a new helper starts
// and the device manager is republished; any other kind leaves no helper, so nothing is browsed or
// published until resume or another change.
void BonjourExplorer::onNetworkChanged(int32_t kind) {
    TPLOGI("BonjourExplorer::onNetworkChanged start %d", kind);
    expireRemoteServices();
    if (kind == BonjourExplorerPlatform::kWifi) {
        m_DropResolved.store(true);
        cleanupHelper();
        m_DropResolved.store(false);
        restartHelper();
    } else {
        cleanupHelper();
    }
}

// The records passed in are ignored; the helper is recreated as a restart but, unlike
// restartHelper, the device manager is not republished here.
void BonjourExplorer::changeAccountContext(const std::vector<std::pair<Description, Device>>&) {
    TPLOGI("BonjourExplorer::changeAccountContext start");
    cleanupHelper();
    createHelper(true);
}

// suspend drops the helper and the ledger; resume recreates the helper and republishes.
void BonjourExplorer::suspend() {
    cleanupHelper();
}

void BonjourExplorer::resume() {
    restartHelper();
}

// The helper is stopped before the message loop; run then stops the pool once processMessages
// returns.
void BonjourExplorer::stop() {
    cleanupHelper();
    MessageableThread::stop();
}

// search and dump only post to the explorer thread, where dispatch handles them.
void BonjourExplorer::search(const Description& filter) {
    auto* message = new ExplorerMessage(ExplorerMessage::Resolve);
    message->setPositional(0, filter);
    post(message);
}

void BonjourExplorer::cancelSearch(const Description& filter) {
    auto* message = new ExplorerMessage(ExplorerMessage::CancelResolv);
    message->setPositional(0, filter);
    post(message);
}

void BonjourExplorer::dump() {
    post(new ExplorerMessage(ExplorerMessage::Dump));
}

} // namespace tidelink::service
