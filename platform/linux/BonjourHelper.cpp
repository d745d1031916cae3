/*
 * Runs the process's DNS-SD work on one loop thread: run opens the backend, starts the browse and
 * repeats backend passes, each followed by the handler calls that the pass queued, which run with
 * no lock held. Backend events arrive during a pass with the run-loop lock held; they update the
 * sightings, resolutions and per-device record cache, then queue reports. Registrations live in a
 * map under a second lock taken inside the run-loop lock; each one whose id is 0 is added again
 * when the daemon comes back. StopBonjourRunLoop sets the stop flag and quits the backend, and the
 * loop then closes it and resets its flags.
 */
#include "platform/linux/BonjourHelper.h"

#include "platform/linux/AvahiBackend.h"
#include "platform/linux/LocalIdentity.h"
#include "sdk/cpp/base/Configuration.h"
#include "sdk/cpp/base/LogUtils.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/sslUtil.h"
#include "sdk/cpp/base/stringex.h"
#include "sdk/thrift/core/ThreadHandle.h"

#include <exception>

using tidelink::base::hashForLog;
using tidelink::base::hexlify;
using tidelink::base::printStackTrace;
using tidelink::base::printStringMap;

namespace tideplay {

namespace {

constexpr char kLogTag[] = "bonjour-helper";
constexpr char kServiceType[] = "_zove-dozez._tcp";
// TXT key whose value, when present, feeds browseSubtype for a registration's subtype.
constexpr char kAccountHintKey[] = "at";
// The daemon offers no reconfirmation; this is what the helper reports.
constexpr int kReconfirmUnsupported = -1;

// Allocated and never deleted, so no destructor runs at exit and late callers still find a live
// mutex; the same holds for the two statics below.
std::mutex& accessorLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

// getInstance hands out copies of this pointer, so resetting the slot ends the helper only after
// the last copy is gone.
std::shared_ptr<BonjourHelper>& instanceSlot() {
    static auto* slot = new std::shared_ptr<BonjourHelper>;
    return *slot;
}

// Default backend is AvahiBackend; setBackendFactory replaces it for helpers made afterwards, and
// an existing helper keeps its backend.
BonjourHelper::BackendFactory& backendFactory() {
    static auto* factory =
        new BonjourHelper::BackendFactory([] { return std::unique_ptr<BonjourHelperBackend>(new AvahiBackend); });
    return *factory;
}

std::string setting(const char* name, const char* defaultValue) {
    return tidelink::base::Configuration::getInstance().getOrDefault(name, defaultValue);
}

} // namespace

// Lazy creation under the accessor lock: concurrent first calls all receive the same helper.
std::shared_ptr<BonjourHelper> BonjourHelper::getInstance() {
    std::lock_guard<std::mutex> guard(accessorLock());
    if (!instanceSlot()) {
        instanceSlot() = std::make_shared<BonjourHelper>(backendFactory()());
    }
    return instanceSlot();
}

// The next getInstance builds a fresh helper with whatever factory is set then.
void BonjourHelper::resetInstance() {
    std::lock_guard<std::mutex> guard(accessorLock());
    instanceSlot().reset();
}

void BonjourHelper::setBackendFactory(BackendFactory factory) {
    std::lock_guard<std::mutex> guard(accessorLock());
    backendFactory() = std::move(factory);
}

BonjourHelper::BonjourHelper(std::unique_ptr<BonjourHelperBackend> backend) : backend_(std::move(backend)) {}

BonjourHelper::~BonjourHelper() {
    TPLOGI("Cleanup: ~BonjourHelper destructor called");
}

void BonjourHelper::setRestart(bool restart) {
    isRestart_ = restart;
}

void BonjourHelper::setBrowseStartedHandler(BrowseStartedHandler handler) {
    browseStartedHandler_ = std::move(handler);
}

void BonjourHelper::setServiceRemovedHandler(ServiceRemovedHandler handler) {
    serviceRemovedHandler_ = std::move(handler);
}

void BonjourHelper::setServiceResolvedHandler(ServiceResolvedHandler handler) {
    serviceResolvedHandler_ = std::move(handler);
}

// Opens the backend once, then enters the loop even if opening failed; the loop then reports a
// browse that did not start and ends at once. Exceptions end the thread's work but still mark it
// ended.
void BonjourHelper::run() {
    tidelink::base::setCurrentThreadName("bonjour-helper");
    TPLOGI("Starting bonjour loop...");
    try {
        {
            std::lock_guard<std::mutex> guard(runLoopLock_);
            if (!open_ && !stopRequested_) {
                std::string error;
                // The backend receives the run-loop lock so it can release it while it waits for
                // the daemon.
                open_ = backend_->open(*this, runLoopLock_, error);
                if (!open_) {
                    TPLOGE("(Browse mDNS) : cannot reach the DNS-SD daemon: %s", error.c_str());
                }
            }
        }
        runBonjourRunLoop(isRestart_);
    } catch (const std::exception& e) {
        TPLOGI("BonjourHelper run failed with exception: %s ", e.what());
        printStackTrace(e.what());
    }
    {
        std::lock_guard<std::mutex> guard(runLoopLock_);
        // From here on RegisterBonjourService refuses new registrations, where before the loop
        // opened it would have kept them.
        ended_ = true;
    }
    TPLOGI("Bonjour loop ended...");
}

// Browses unless the "enable-inet-discovery" setting is "no", tells the browse-started handler the
// outcome on a first start only, then runs passes until the backend reports false, a stop is asked
// for or the backend is not open. On exit it closes the backend and resets its flags, so a later
// run can open it again.
void BonjourHelper::runBonjourRunLoop(bool restart) {
    bool started = false;
    if (setting("enable-inet-discovery", "yes") != "no") {
        TPLOGI("(Browse mDNS) : Browse started");
        std::lock_guard<std::mutex> guard(runLoopLock_);
        if (!open_) {
            TPLOGW("(Browse mDNS) : Runloop is not running - will not receive mDNS browse message");
        } else {
            browsing_ = true;
            started = browseLocked();
        }
    }
    // Called outside the lock, so the handler may call back into the helper; a throwing handler is
    // only logged.
    if (!restart && browseStartedHandler_) {
        try {
            browseStartedHandler_(started);
        } catch (const std::exception& e) {
            TPLOGE("browse-started handler failed: %s", e.what());
        }
    }

    std::unique_lock<std::mutex> lock(runLoopLock_);
    for (;;) {
        // Atomic, so isRunLoopRunning can read it without the run-loop lock.
        running_.store(true);
        if (stopRequested_ || !open_) {
            break;
        }
        // Callbacks fire inside this call with the lock held; each pass waits at most
        // kPassTimeoutMs (30000 ms).
        const bool alive = backend_->iterate(kPassTimeoutMs);
        // Released so queued handlers may call public methods that take the lock without
        // deadlocking.
        lock.unlock();
        runPending();
        lock.lock();
        if (!alive || stopRequested_) {
            break;
        }
    }
    backend_->close();
    stopRequested_ = false;
    open_ = false;
    browsing_ = false;
    // Handler calls still queued at this point are dropped, not run.
    pending_.clear();
    running_.store(false);
    TPLOGI("Runloop stopped");
}

// Swaps the queue out under the lock and runs it without the lock; one failing call is logged and
// the rest still run.
void BonjourHelper::runPending() {
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard<std::mutex> guard(runLoopLock_);
        calls.swap(pending_);
    }
    for (auto& call : calls) {
        try {
            call();
        } catch (const std::exception& e) {
            TPLOGE("DNS-SD handler failed: %s", e.what());
        } catch (...) {
            TPLOGE("DNS-SD handler failed with an unknown exception");
        }
    }
}

// The subtype comes from this process's account hint and the "include-all-local" setting; an empty
// subtype browses the plain service type, which is what the log then names.
bool BonjourHelper::browseLocked() {
    const std::string subtype = browseSubtype(myAccountHint(), setting("include-all-local", "no"));
    std::string error;
    const bool started = backend_->browse(kServiceType, subtype, error);
    if (started) {
        TPLOGI("(Browse mDNS) : Browser created for %s", subtype.empty() ? kServiceType : subtype.c_str());
    } else {
        TPLOGI("(Browse mDNS) : failed. avahi_service_browser_new returned %s)", error.c_str());
    }
    return started;
}

// Browses again if a browse was active, then zeroes every registration id before adding all those
// with id 0. Zeroing first means each registration is added again, including one whose id refers
// to an entry group the daemon no longer holds.
void BonjourHelper::onDaemonRunning(bool again) {
    TPLOGI("(Browse mDNS) : DNS-SD daemon running%s", again ? " again" : "");
    if (browsing_) {
        browseLocked();
    }
    // Whatever the daemon held before is gone: every announcement is made afresh.
    forgetRegistrationIdsLocked();
    registerWaitingLocked();
}

// An id of 0 marks a registration the daemon does not hold; registerWaitingLocked picks up exactly
// those.
void BonjourHelper::forgetRegistrationIdsLocked() {
    std::lock_guard<std::mutex> guard(registrationLock_);
    for (auto& entry : registrations_) {
        entry.second.id = 0;
    }
}

// On success addRegistration writes the new id through the reference; on failure the id stays 0,
// so the next daemon start tries again.
void BonjourHelper::registerWaitingLocked() {
    std::lock_guard<std::mutex> guard(registrationLock_);
    for (auto& [key, registration] : registrations_) {
        if (registration.id != 0) {
            continue;
        }
        std::string error;
        if (!backend_->addRegistration(registration.name, kServiceType, registration.subtype, registration.txtEntries,
                                       registration.port, registration.id, error)) {
            TPLOGE("(Register mDNS) : registering %s again failed: %s", registration.name.c_str(), error.c_str());
        }
    }
}

// Sightings are cleared so the next browse events count afresh; resolutions stop counting as
// running, and registration ids are zeroed for onDaemonRunning to re-add them. records_ is kept.
void BonjourHelper::onDaemonLost() {
    TPLOGW("(Browse mDNS) : DNS-SD daemon gone; waiting for it");
    sightings_.clear();
    for (auto& entry : resolutions_) {
        entry.second.running = false;
    }
    forgetRegistrationIdsLocked();
}

// A removal acts only when sightings_.remove returns true: it cancels a running lookup, drops the
// resolution and decides whether to report. A new event on a first sighting of the name goes
// through addServiceLocked; any other sighting may resolve again.
void BonjourHelper::onBrowseEvent(const std::string& name, int32_t interfaceIndex, int32_t protocol, bool removed) {
    TPLOGD("(BrowseCb mDNS) : Browse callback with flag=%lu for service '%s' on interface %d, protocol %d",
           removed ? 8UL : 0UL, name.c_str(), interfaceIndex, protocol);
    if (name.empty()) {
        TPLOGE("Service is NULL");
        return;
    }
    // After StopBonjourRunLoop has cleared open_, events the backend still delivers are dropped.
    if (!open_) {
        TPLOGW("(BrowseCb mDNS) : Runloop is not running - Invalid mDNS browse callback");
        return;
    }
    if (removed) {
        if (sightings_.remove(name, interfaceIndex, protocol)) {
            const auto resolution = resolutions_.find(name);
            if (resolution != resolutions_.end()) {
                // Lookups still running would report an instance that is gone.
                if (resolution->second.running) {
                    backend_->cancelResolve(name);
                }
                resolutions_.erase(resolution);
            }
            removeServiceLocked(name);
        }
        return;
    }
    const SightingKind kind = sightings_.sight(name, interfaceIndex, protocol);
    if (kind == SightingKind::FirstOfName) {
        addServiceLocked(name);
    } else {
        resolveAgainLocked(name, kind, protocol);
    }
}

// resolvesAgain decides from the sighting kind and whether a lookup is running; a name that fails
// to parse as MdnsRecord is skipped without a log.
void BonjourHelper::resolveAgainLocked(const std::string& name, SightingKind kind, int32_t protocol) {
    const auto resolution = resolutions_.find(name);
    const bool running = resolution != resolutions_.end() && resolution->second.running;
    if (!resolvesAgain(kind, running)) {
        return;
    }
    try {
        MdnsRecord{name};
    } catch (const std::exception&) {
        return; // ignored at its first sighting already
    }
    TPLOGI("(BrowseCb mDNS) NEW: service '%s' %s over IPv%d; resolving again", name.c_str(),
           kind == SightingKind::ProtocolBack ? "back" : "seen", protocol == BonjourHelperBackend::kIpv6 ? 6 : 4);
    resolveLocked(name);
}

// A name that parses and needs no resolution is answered from records_ by device uuid without
// asking the daemon. Setting reported lets later resolutions compare against what was sent.
void BonjourHelper::addServiceLocked(const std::string& name) {
    TPLOGI("(BrowseCb mDNS) NEW: service '%s' ", name.c_str());
    std::unique_ptr<MdnsRecord> lookup;
    try {
        lookup = std::make_unique<MdnsRecord>(name);
    } catch (const std::exception& e) {
        TPLOGI("(BrowseCb mDNS) NEW: ignoring instance: %s", e.what());
        return;
    }
    if (needsResolution(records_, *lookup)) {
        resolveLocked(name);
        return;
    }
    const std::shared_ptr<const MdnsRecord> stored = records_.at(lookup->deviceUuid);
    const MdnsRecord& cached = *stored;
    resolutions_[name].reported = stored;
    TPLOGI("Stored Record : %s", cached.toString().c_str());
    TPLOGI("(BrowseCb mDNS) NEW: Service already resolved. Skipping resolution for %s, host: %s, %s, port: %d",
           name.c_str(), hashForLog(cached.ipv4Address).c_str(), hashForLog(cached.ipv6Address).c_str(), cached.port);
    queue([this, stored, name] {
        if (serviceResolvedHandler_) {
            serviceResolvedHandler_(stored->ipv4Address, stored->ipv6Address, static_cast<uint32_t>(stored->port),
                                    name, stored->txtRecordMap);
        }
    });
}

// decideRemoval picks one of three outcomes from the cache and the names still resolving; only
// Report queues the removed handler.
void BonjourHelper::removeServiceLocked(const std::string& name) {
    TPLOGI("(BrowseCb mDNS) REMOVE: service '%s'", name.c_str());
    std::unique_ptr<MdnsRecord> lookup;
    try {
        lookup = std::make_unique<MdnsRecord>(name);
    } catch (const std::exception& e) {
        TPLOGI("(BrowseCb mDNS) REMOVE: ignoring instance: %s", e.what());
        return;
    }
    switch (decideRemoval(records_, resolvingRecords_, *lookup)) {
    case RemovalAction::SkipResolving:
        TPLOGI("(BrowseCb mDNS) REMOVE: Skipping reporting since this is a cached entry: %s", name.c_str());
        return;
    case RemovalAction::SkipNewerName:
        return;
    case RemovalAction::Report:
        queue([this, name] {
            if (serviceRemovedHandler_) {
                serviceRemovedHandler_(name);
            }
        });
        return;
    }
}

// Clearing reported makes judgeResolved treat the next result as new, so the caller is told even
// if the address and port are unchanged.
void BonjourHelper::ResolveBonjourService(const std::string& instanceName) {
    std::lock_guard<std::mutex> guard(runLoopLock_);
    // Asked for: reported even when nothing changed.
    resolutions_[instanceName].reported.reset();
    resolveLocked(instanceName);
}

// Does nothing when the backend is not open. A name is added to resolvingRecords_ only while
// nothing has been reported for it; running is set only when the backend accepts the lookup.
void BonjourHelper::resolveLocked(const std::string& name) {
    if (!open_) {
        TPLOGW("(Resolve mDNS) : Runloop is not running - will not receive mDNS resolve message");
        return;
    }
    Resolution& resolution = resolutions_[name];
    if (resolution.reported == nullptr) {
        // Not yet reported: its removal is not reported either. Once reported,
        // looking again must not hide its going.
        resolvingRecords_.insert(name);
    }
    TPLOGI("(Resolve mDNS) : Resolve started for mDNSServiceName: %s", name.c_str());
    std::string error;
    // Both families over every transport, whichever the sighting came over:
    // a stock daemon answers an IPv6 query with the link-local address only.
    if (backend_->resolve(name, kServiceType, {}, error)) {
        resolution.running = true;
        TPLOGI("ResolveBonjourService done for %s", name.c_str());
    } else {
        TPLOGE("(Resolve mDNS) : ResolveBonjourService failed for %s. Returned %s", name.c_str(), error.c_str());
    }
}

// Logs once per name until StopBonjourRunLoop clears warnedNames_.
void BonjourHelper::reportNoUsableAddress(const std::string& name) {
    if (warnedNames_.insert(name).second) {
        TPLOGW("(ResolveCb mDNS) RECEIVE: no usable address for %s; it is not reported", name.c_str());
    }
}

void BonjourHelper::onResolved(const ResolvedAnnouncement& announcement) {
    judgeResolvedLocked(announcement);
    forgetUnseenLocked(announcement.name);
}

// Erases the resolution only when no lookup is running and sightings_ lists no protocol for the
// name.
void BonjourHelper::forgetUnseenLocked(const std::string& name) {
    // A resolution that outlived its instance: nothing left to compare with.
    const auto resolution = resolutions_.find(name);
    if (resolution != resolutions_.end() && !resolution->second.running && sightings_.protocols(name).empty()) {
        resolutions_.erase(resolution);
    }
}

// A partial answer (moreToCome) leaves the lookup running. Answers with no host or no address are
// logged and dropped. Otherwise judgeResolved compares the chosen addresses and port with what was
// last reported and returns Wait, NoUsableAddress, Keep, or an action that stores the record and
// reports it.
void BonjourHelper::judgeResolvedLocked(const ResolvedAnnouncement& announcement) {
    const std::string& name = announcement.name;
    Resolution& resolution = resolutions_[name];
    const bool complete = !announcement.moreToCome;
    if (complete) {
        resolution.running = false;
    }
    TPLOGI("(ResolveCb mDNS) RECEIVE: service %s on port %d", name.c_str(), announcement.port);
    if (announcement.host.empty()) {
        TPLOGE("(ResolveCb mDNS) RECEIVE: service failed for name:%s. Host is unknown.", name.c_str());
        return;
    }
    if (announcement.addresses.empty()) {
        TPLOGE("(ResolveCb mDNS) RECEIVE: service failed for nane:%s. Address is unknown.", name.c_str());
        return;
    }
    for (size_t i = 0; i < announcement.addresses.size(); ++i) {
        TPLOGI("ResolveBonjourCallBack iterate: %d", static_cast<int>(i));
        TPLOGI("ResolveBonjourCallBack iterate host: %s, port: %d, name:%s",
               hashForLog(announcement.addresses[i].text).c_str(), announcement.port, name.c_str());
    }
    const ChosenAddresses chosen = chooseAddresses(announcement.addresses);
    const ResolvedAction action = judgeResolved(chosen, announcement.port, complete, resolution.reported.get());
    if (action == ResolvedAction::Wait) {
        return;
    }
    if (action == ResolvedAction::NoUsableAddress) {
        reportNoUsableAddress(name);
        return;
    }
    const TxtMap txt = txtFromEntries(announcement.txtEntries);
    std::shared_ptr<const MdnsRecord> record;
    try {
        record = std::make_shared<const MdnsRecord>(name, chosen.ipv4, chosen.ipv6, announcement.port, txt);
    } catch (const std::exception& e) {
        TPLOGI("(ResolveCb mDNS) RECEIVE: ignoring instance: %s", e.what());
        return;
    }
    // Erased only once a record could be built, so a failed parse leaves the name counted as
    // resolving.
    resolvingRecords_.erase(name);
    if (action == ResolvedAction::Keep) {
        // Same IPv4 address and port: a late IPv6 address or TXT goes into the
        // cache unless the device announces itself under a newer name by now.
        const auto cached = records_.find(record->deviceUuid);
        if (cached != records_.end() && cached->second->mdnsServiceName == name) {
            cached->second = record;
        }
        resolution.reported = record;
        return;
    }
    TPLOGI("ResolveBonjourCallBack got record");
    printStringMap(txt);
    TPLOGI("Removing record from resolving records %s", name.c_str());
    // Looked up before this record replaces the cache entry, so the search runs over the previous
    // cache contents.
    const std::shared_ptr<const MdnsRecord> stale = findStaleRecord(records_, *record);
    if (stale == nullptr) {
        TPLOGD("No matching stale record %s", name.c_str());
    }
    records_[record->deviceUuid] = record;
    resolution.reported = record;
    TPLOGI("Mdns Record to be stored is : %s", record->toString().c_str());
    if (stale != nullptr) {
        reconfirmStaleRecord(*stale);
    }
    queue([this, record] {
        if (serviceResolvedHandler_) {
            serviceResolvedHandler_(record->ipv4Address, record->ipv6Address, static_cast<uint32_t>(record->port),
                                    record->mdnsServiceName, record->txtRecordMap);
        }
    });
}

// Marks the lookup finished; the no-address warning is logged only when nothing was ever reported
// under this name.
void BonjourHelper::onResolveFailed(const std::string& name, const std::string& reason) {
    TPLOGE("(ResolveCb mDNS) : ResolveBonjourCallBack failed for %s: %s", name.c_str(), reason.c_str());
    Resolution& resolution = resolutions_[name];
    resolution.running = false;
    if (resolution.reported == nullptr) {
        reportNoUsableAddress(name);
    }
    forgetUnseenLocked(name);
}

// Only stores the PTR data and logs kReconfirmUnsupported; no request reaches the daemon.
void BonjourHelper::reconfirmStaleRecord(const MdnsRecord& stale) {
    TPLOGD("Reconfirm stale record %s", stale.toString().c_str());
    lastReconfirmData_ = reconfirmRecordData(stale.mdnsServiceName);
    TPLOGD("Reconfirm data %s", hexlify(lastReconfirmData_.data(), lastReconfirmData_.size()).c_str());
    TPLOGD("Error code for reconfirming stale record %s is %d", stale.mdnsServiceName.c_str(), kReconfirmUnsupported);
}

// Refused when the loop is stopped or has ended without being open, when the port is outside
// 1..65535 (70000 fails), or when the key is already held. If the daemon is not reachable yet, the
// registration is stored with id 0 and false is returned, though onDaemonRunning will add it
// later. A backend failure returns false and stores nothing.
bool BonjourHelper::RegisterBonjourService(const std::string& instanceName, const TxtMap& txt, int32_t port) {
    TPLOGI("(Register mDNS) : Register started for serviceId:%s, port:%d", instanceName.c_str(), port);
    std::lock_guard<std::mutex> guard(runLoopLock_);
    if (!open_ && (stopRequested_ || ended_)) {
        TPLOGW("Runloop is not running - will not receive mDNS register message");
        return false;
    }
    if (port < 1 || port > 65535) {
        TPLOGE("(Register mDNS) : RegisterBonjourService refused port %d", port);
        return false;
    }
    const std::string key = registrationKey(instanceName);
    {
        std::lock_guard<std::mutex> registrationGuard(registrationLock_);
        if (registrations_.count(key) != 0) {
            // A second announcement under the same key could never be withdrawn.
            TPLOGE("(Register mDNS) : %s is registered already; withdraw it first", key.c_str());
            return false;
        }
    }
    // The TXT entry under kAccountHintKey, if any, chooses the subtype; without it an empty hint
    // is passed.
    const auto hint = txt.find(kAccountHintKey);
    Registration registration;
    registration.name = instanceName;
    registration.subtype =
        browseSubtype(hint == txt.end() ? std::string() : hint->second, setting("include-all-local", "no"));
    registration.txtEntries = txtToEntries(txt);
    registration.port = static_cast<uint16_t>(port);
    if (!open_ || !backend_->daemonRunning()) {
        // Kept: registered as soon as the loop's thread has reached the
        // daemon, which under load can be well after the explorer announces.
        TPLOGW("(Register mDNS) : DNS-SD daemon not running; %s waits for it", instanceName.c_str());
        std::lock_guard<std::mutex> registrationGuard(registrationLock_);
        registrations_.emplace(key, registration);
        return false;
    }
    std::string error;
    if (!backend_->addRegistration(registration.name, kServiceType, registration.subtype, registration.txtEntries,
                                   registration.port, registration.id, error)) {
        TPLOGE("(Register mDNS) : avahi_entry_group_commit returned (%s)", error.c_str());
        return false;
    }
    std::lock_guard<std::mutex> registrationGuard(registrationLock_);
    registrations_.emplace(key, registration);
    TPLOGI("AddBonjourRegistration serviceID: %s, ref: %llu", key.c_str(),
           static_cast<unsigned long long>(registration.id));
    return true;
}

// Finds the registration by its backend id; an id that matches none is ignored. A match is
// withdrawn from the map and the backend, then logged as a collision or another failure.
void BonjourHelper::onRegistrationFailed(BonjourHelperBackend::RegistrationId id, bool collision,
                                         const std::string& reason) {
    TPLOGE("(RegisterCb mDNS) : RegisterBonjourCallBack failed %s", reason.c_str());
    std::string key;
    std::string name;
    {
        std::lock_guard<std::mutex> guard(registrationLock_);
        for (const auto& [entryKey, registration] : registrations_) {
            if (registration.id == id) {
                key = entryKey;
                name = registration.name;
            }
        }
    }
    if (key.empty()) {
        return;
    }
    TPLOGI("(RegisterCb mDNS) : Register callback for serviceName: %s", name.c_str());
    cancelRegistrationLocked(key);
    if (collision) {
        TPLOGE("kCFNetServicesErrorCollision occurred for service: %s", name.c_str());
    } else {
        TPLOGE("CancelBonjourRegistration(serviceName=%s, error=%s)", name.c_str(), reason.c_str());
    }
}

// The map entry is removed even when the loop is not open; only the backend release needs it open.
void BonjourHelper::CancelBonjourRegistration(const std::string& serviceId) {
    TPLOGI("(UnRegister mDNS) : Unregister started for serviceId: %s", serviceId.c_str());
    std::lock_guard<std::mutex> guard(runLoopLock_);
    if (!open_) {
        TPLOGW("(UnRegister mDNS) : Runloop is not running - will not be able to unregister service %s",
               serviceId.c_str());
    }
    cancelRegistrationLocked(serviceId);
}

// Copies the entry out and erases it under the registration lock, then calls the backend holding
// only the run-loop lock. An id of 0 means the daemon holds nothing to release.
void BonjourHelper::cancelRegistrationLocked(const std::string& key) {
    Registration registration;
    bool found = false;
    {
        std::lock_guard<std::mutex> guard(registrationLock_);
        const auto entry = registrations_.find(key);
        if (entry != registrations_.end()) {
            TPLOGI("CancelBonjourRegistration found serviceID: %s, ref: %llu", key.c_str(),
                   static_cast<unsigned long long>(entry->second.id));
            registration = entry->second;
            registrations_.erase(entry);
            found = true;
        }
    }
    if (found && open_ && registration.id != 0) {
        TPLOGI("CancelBonjourRegistration releasing registeredService %llu",
               static_cast<unsigned long long>(registration.id));
        backend_->removeRegistration(registration.id);
    }
}

// Quitting the backend makes the running pass return; stopRequested_ then ends the loop. All
// caches are cleared, but registrations_ is kept.
void BonjourHelper::StopBonjourRunLoop() {
    std::lock_guard<std::mutex> guard(runLoopLock_);
    if (open_) {
        TPLOGI("(Browse mDNS) : ShutdownNetServiceBrowser");
        backend_->stopBrowse();
        backend_->quit();
    }
    browsing_ = false;
    open_ = false;
    stopRequested_ = true;
    records_.clear();
    resolvingRecords_.clear();
    sightings_.clear();
    resolutions_.clear();
    warnedNames_.clear();
}

std::vector<uint8_t> BonjourHelper::lastReconfirmData() {
    std::lock_guard<std::mutex> guard(runLoopLock_);
    return lastReconfirmData_;
}

MdnsRecordCache BonjourHelper::records() {
    std::lock_guard<std::mutex> guard(runLoopLock_);
    return records_;
}

std::set<std::string> BonjourHelper::resolvingNames() {
    std::lock_guard<std::mutex> guard(runLoopLock_);
    return resolvingRecords_;
}

// Takes the run-loop lock before the registration lock, the same order as every other path.
std::vector<std::string> BonjourHelper::registrationKeys() {
    std::lock_guard<std::mutex> guard(runLoopLock_);
    std::lock_guard<std::mutex> registrationGuard(registrationLock_);
    std::vector<std::string> keys;
    for (const auto& entry : registrations_) {
        keys.push_back(entry.first);
    }
    return keys;
}

} // namespace tideplay
