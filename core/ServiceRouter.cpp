/*
 * Keeps the process's table of known services, records_, guarded by recordsLock_; each record is
 * keyed by device uuid and service sid. Records come from this process's own services, from
 * explorers (mDNS, Cloud) and from devices learned through their incoming connections, which are
 * capped, rate-limited per address and expired by a sweeper thread. A separate cache maps
 * service-list hashes to lists under hashCacheLock_; when a connection brings an unknown hash, a
 * ServiceResolver is asked to fetch the list. Listener messages are built while the lock is held
 * but posted only after it is released. Queries hand out devices whose inet route is the one mDNS
 * saw.
 */
#include "core/ServiceRouter.h"

#include "core/ServicesHash.h"
#include "core/DeviceServicesFetch.h"
#include "core/ExplorerMessage.h"
#include "core/MessageableThread.h"
#include "core/ServiceRouterMessage.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/LogRateLimiter.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/ThreadName.h"
#include "sdk/cpp/core/EndpointListMerge.h"
#include "sdk/cpp/core/RouteEndpoint.h"
#include "sdk/cpp/core/StackPlatform.h"
#include "sdk/thrift/core/RecordMerge.h"
#include "sdk/thrift/core/RecordPrinters.h"
#include "sdk/thrift/core/TidelinkConstants.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

using tidelink::base::Exception;

namespace tidelink::service {

namespace {

constexpr char kLogTag[] = "svc-router";
constexpr char kMdnsExplorer[] = "mDNS";
constexpr char kCloudExplorer[] = "Cloud";
constexpr char kCallbackPrefix[] = "cb_";

// rfind with position 0 is a starts-with test; callback services are left out of the service lists
// below.
bool isCallback(const Description& service) { return service.sid.rfind(kCallbackPrefix, 0) == 0; }

const std::string& inetRouteName() { return TidelinkConstants::get().channelInet; }
const std::string& cloudRouteName() { return TidelinkConstants::get().channelCloud; }

// Records of one identity always agree on `local`, which follows from the
// uuid; joining two that do not would corrupt the table.
void requireSameLocality(bool stored, bool incoming) {
    // Prints an assert-style message and aborts, so joining records of differing locality ends the
    // process.
    if (stored != incoming) {
        std::fprintf(stderr, "%s:%d: %s: Assertion `i->local == fromRecord.local' failed.\n", __FILE__, __LINE__,
                     __func__);
        std::fflush(stderr);
        std::abort();
    }
}

// The address of a device's "inet" route, as the peer limits know it.
std::string inetAddress(const Device& device) {
    auto inet = device.routes.find(inetRouteName());
    if (inet == device.routes.end()) {
        return {};
    }
    // Prefers ipv4 only when it is flagged set and non-empty, otherwise ipv6. A device without an
    // inet route gets the empty string, so every such device shares one key in the per-peer
    // limits.
    return inet->second.__isset.ipv4 && !inet->second.ipv4.empty() ? inet->second.ipv4 : inet->second.ipv6;
}

// Unlike inetAddress, this ignores __isset and looks only at whether ipv4 is empty.
std::string routeAddress(const Route& route) { return !route.ipv4.empty() ? route.ipv4 : route.ipv6; }

// A connection that brought no route metadata gives an "inet" route that
// names no address. Nothing can connect by it, and once recorded it would be
// the address handed out for the device, also when DNS-SD announces it again.
Device withoutEmptyInetRoute(const Device& device) {
    Device usable = device;
    auto inet = usable.routes.find(inetRouteName());
    // The route is dropped only when all three of ipv4, ipv6 and uri are empty.
    if (inet != usable.routes.end() && inet->second.ipv4.empty() && inet->second.ipv6.empty() &&
        inet->second.uri.empty()) {
        usable.routes.erase(inet);
    }
    return usable;
}

template <typename T>
void foldAdjacent(std::vector<T>& items) {
    // std::unique removes only runs of equal neighbours; equal items that are not next to each
    // other all stay.
    items.erase(std::unique(items.begin(), items.end()), items.end());
}

ServiceRouter::Environment processEnvironment() {
    ServiceRouter::Environment environment;
    // The clock is left unset here, so now() falls back to steady_clock.
    environment.localDeviceId = [] { return tidelink::service::stackPlatform().localDeviceId(); };
    environment.notifyListeners = [](tidelink::base::Message* message) {
        tidelink::base::MessageableThread::postTo("discovery-callback", message);
    };
    environment.fetchServices = fetch_services_from_devmgr;
    return environment;
}

} // namespace

ServiceRouter::Limits& processLimits() {
    // Allocated once and never freed, like the router, so it is still there when stack threads use
    // it while the process ends.
    static ServiceRouter::Limits* const limits = new ServiceRouter::Limits();
    return *limits;
}

ServiceRouter& ServiceRouter::getInstance() {
    // Never destroyed: stack threads use it until the process ends.
    static ServiceRouter* const router = new ServiceRouter(processEnvironment(), processLimits());
    return *router;
}

// The singleton is built from processLimits() on the first getInstance call, so limits set after
// that call do not reach it through its constructor.
void ServiceRouter::setProcessLimits(const Limits& limits) { processLimits() = limits; }

ServiceRouter::ServiceRouter(Environment environment) : ServiceRouter(std::move(environment), Limits()) {}

ServiceRouter::ServiceRouter(Environment environment, const Limits& limits)
    : environment_(std::move(environment)), limits_(limits), learningPerPeer_(limits.perPeer) {
    // Without fetchServices no resolver exists, and a connection whose services hash is unknown
    // cannot be learned.
    if (environment_.fetchServices) {
        resolver_ = std::make_unique<tidelink::service::ServiceResolver>(this, environment_.fetchServices);
        resolver_->start();
    }
    // A zero interval starts no sweeper; learned devices then leave only by eviction or deletion.
    if (limits_.expirySweepInterval.count() > 0) {
        sweeper_ = std::thread([this] { sweepUntilStopped(); });
    }
}

ServiceRouter::~ServiceRouter() {
    stop();
    {
        // The flag is written under sweepLock_, so the sweeper sees it either in its predicate or
        // through the notify below.
        std::lock_guard lock(sweepLock_);
        sweepStopping_ = true;
    }
    sweepWake_.notify_all();
    if (sweeper_.joinable()) {
        sweeper_.join();
    }
}

std::chrono::steady_clock::time_point ServiceRouter::now() const {
    return environment_.clock ? environment_.clock() : std::chrono::steady_clock::now();
}

void ServiceRouter::sweepUntilStopped() {
    tidelink::base::setCurrentThreadName("svc-expiry");
    std::unique_lock lock(sweepLock_);
    // wait_for with a predicate returns false on a timeout, which runs a sweep, and true once
    // stopping is set, which ends the thread. sweepLock_ is dropped during the sweep so the
    // destructor is not held up by it.
    while (!sweepWake_.wait_for(lock, limits_.expirySweepInterval, [this] { return sweepStopping_; })) {
        lock.unlock();
        expireLearnedDevices();
        lock.lock();
    }
}

bool ServiceRouter::isOtherDevice(const Device& device, const char* what) const {
    if (device.uuid.empty() || device.uuid == environment_.localDeviceId()) {
        TPLOGW("Refusing %s: the device is not another device. UUID : %s", what, device.uuid.c_str());
        return false;
    }
    return true;
}

bool ServiceRouter::addRecord(const Description& service, const std::vector<Endpoint>& endpoints, const Device& device,
                              const std::string& unique) {
    ServiceRecord candidate;
    candidate.service = service;
    candidate.endpoints = endpoints;
    candidate.device = device;
    // locality follows only from the uuid matching this device.
    candidate.local = device.uuid == environment_.localDeviceId();
    candidate.unique = unique;
    return recordService(std::move(candidate), false);
}

bool ServiceRouter::addRecordForExplorer(const Description& service, const std::vector<Endpoint>& endpoints,
                                         const Device& device, const std::string& unique,
                                         const std::string& explorerId) {
    // Explorer records of this device or of an empty uuid are refused; the records made from them
    // are never local.
    if (!isOtherDevice(device, "an explorer's record")) {
        return false;
    }
    return recordService(explorerCandidate(service, endpoints, device, unique, explorerId, false), true);
}

ServiceRecord ServiceRouter::explorerCandidate(const Description& service, const std::vector<Endpoint>& endpoints,
                                               const Device& device, const std::string& unique,
                                               const std::string& explorerId, bool learned) const {
    ServiceRecord candidate;
    candidate.service = service;
    candidate.endpoints = endpoints;
    candidate.device = device;
    candidate.local = false;
    candidate.unique = unique;
    candidate.learnedFromConnection = learned;
    candidate.lastHeard = now();
    if (explorerId == kMdnsExplorer) {
        // routes.at throws std::out_of_range when an mDNS device brings no inet route, whereas the
        // Cloud branch simply skips a missing one.
        candidate.explorerRoutes[kMdnsExplorer] = device.routes.at(inetRouteName());
    } else if (explorerId == kCloudExplorer) {
        auto inet = device.routes.find(inetRouteName());
        if (inet != device.routes.end()) {
            candidate.explorerRoutes[kCloudExplorer] = inet->second;
        }
    }
    return candidate;
}

bool ServiceRouter::recordService(ServiceRecord candidate, bool forExplorer) {
    std::lock_guard lock(recordsLock_);
    return recordServiceLocked(std::move(candidate), forExplorer);
}

bool ServiceRouter::recordServiceLocked(ServiceRecord candidate, bool forExplorer) {
    // The caller holds recordsLock_. A match on uuid and sid merges the candidate into every
    // stored record with that identity, and changed reports whether any merge altered something.
    bool found = false;
    bool changed = false;
    for (ServiceRecord& stored : records_) {
        if (stored.device.uuid == candidate.device.uuid && stored.service.sid == candidate.service.sid) {
            found = true;
            changed |= update(stored, candidate);
        }
    }
    if (found) {
        // The flags are folded over all services of the device, not only the matched one. Example:
        // a stored learned record with lastHeard 10 and an announced candidate with lastHeard 20
        // leave every record of that uuid announced, with lastHeard 20.
        for (ServiceRecord& stored : records_) {
            if (stored.device.uuid == candidate.device.uuid) {
                // Once announced, always announced; a learned one lives on
                // while its device keeps connecting.
                stored.learnedFromConnection = stored.learnedFromConnection && candidate.learnedFromConnection;
                stored.lastHeard = std::max(stored.lastHeard, candidate.lastHeard);
            }
        }
        if (changed && forExplorer) {
            TPLOGD_LIMITED("merge-record-for-explorer:%s from %s.", toString(candidate.service).c_str(),
                   toString(candidate.device).c_str());
        } else if (changed) {
            TPLOGD_LIMITED("merge-record:%s from %s.", toString(candidate.service).c_str(), toString(candidate.device).c_str());
        }
        return changed;
    }
    if (forExplorer) {
        TPLOGD_LIMITED("add-record-for-explorer:%s from %s (local=%s) unique=%s", toString(candidate.service).c_str(),
               toString(candidate.device).c_str(), candidate.local ? "yes" : "no", candidate.unique.c_str());
    } else {
        TPLOGD_LIMITED("add-record:%s from %s (local=%s) unique=%s", toString(candidate.service).c_str(),
               toString(candidate.device).c_str(), candidate.local ? "yes" : "no", candidate.unique.c_str());
    }
    // A device is announced or learned as a whole.
    for (const ServiceRecord& stored : records_) {
        if (stored.device.uuid == candidate.device.uuid && !stored.learnedFromConnection) {
            candidate.learnedFromConnection = false;
        }
    }
    if (!candidate.learnedFromConnection) {
        for (ServiceRecord& stored : records_) {
            if (stored.device.uuid == candidate.device.uuid) {
                stored.learnedFromConnection = false;
            }
        }
    }
    records_.push_back(std::move(candidate));
    return true;
}

bool ServiceRouter::update(ServiceRecord& stored, const ServiceRecord& candidate) {
    requireSameLocality(stored.local, candidate.local);
    bool changed = false;
    // |= does not short-circuit, so all five merges run even after one has reported a change.
    changed |= merge(stored.service, candidate.service);
    changed |= merge(stored.device, candidate.device);
    changed |= merge(stored.endpoints, candidate.endpoints);
    changed |= merge(stored.unique, candidate.unique);
    changed |= merge(stored.explorerRoutes, candidate.explorerRoutes);
    return changed;
}

bool ServiceRouter::addRecord(const Device& connected, const std::vector<Description>& services) {
    // The empty inet route is removed before the route check, so a connection that names no
    // address has no routes and is refused.
    const Device device = withoutEmptyInetRoute(connected);
    if (services.empty()) {
        TPLOGD("Could not add device without any services. UUID : %s", device.uuid.c_str());
        return false;
    }
    if (!isOtherDevice(device, "a device's services")) {
        return false;
    }
    // A map iterates in byte order of the names.
    std::vector<std::string> routeNames;
    // One candidate is made per service and per route. Only the inet route gives an explorer id
    // and an endpoint; other routes except cloud give records with neither.
    for (const auto& [name, route] : device.routes) {
        routeNames.push_back(name);
    }
    if (routeNames.empty()) {
        TPLOGW_LIMITED("Could not add device without any routes. UUID : %s", device.uuid.c_str());
        return false;
    }
    // The cap is checked and the device added in one step: parallel callers
    // cannot both find the last place free.
    std::vector<ServiceAndDevice> evicted;
    std::vector<std::pair<std::string, Description>> resolved;
    bool admitted = false;
    {
        std::lock_guard lock(recordsLock_);
        // The cap check, the eviction and the insertion share one hold of recordsLock_. When the
        // device is refused, the loop condition skips every service.
        admitted = admitLearnedDevice(device, evicted);
        for (size_t i = 0; admitted && i < services.size(); ++i) {
            for (const std::string& name : routeNames) {
                std::string explorerId;
                std::vector<Endpoint> endpoints;
                if (name == inetRouteName()) {
                    explorerId = kMdnsExplorer;
                    endpoints.push_back(tidelink::service::to_endpoint(device.routes.at(name), false));
                } else if (name == cloudRouteName()) {
                    TPLOGE("Attempting to add cloud route without TCOMM support");
                    continue;
                }
                ServiceRecord candidate =
                    explorerCandidate(services[i], endpoints, device, std::string(), explorerId, true);
                // Only records that are new or changed are reported as Resolved.
                if (recordServiceLocked(std::move(candidate), true)) {
                    resolved.emplace_back(explorerId, services[i]);
                }
            }
        }
    }
    // Evictions are reported as Expired before the new records are reported as Resolved, both
    // after the lock is released.
    notifyExpired(evicted);
    // Listeners hear of the records in the order they were made.
    for (const auto& [explorerId, service] : resolved) {
        environment_.notifyListeners(new ExplorerMessage(ExplorerMessage::Resolved, explorerId, service, device));
    }
    // True whenever the device was admitted, even if no record changed.
    return admitted;
}

bool ServiceRouter::addRecord(const Device& connected, const std::string& servicesHash) {
    TPLOGI_LIMITED("Device to addRecord for :%s: servicesHash :%s:", toString(connected).c_str(), servicesHash.c_str());
    if (!isOtherDevice(connected, "a connecting device")) {
        return false;
    }
    // Here the own-device check comes before the empty route is removed; both must pass.
    const Device device = withoutEmptyInetRoute(connected);
    if (device.routes.empty()) {
        TPLOGD_LIMITED("Not recording %s: its connection names no address", device.uuid.c_str());
        return false;
    }
    std::vector<Description> services;
    // With a known hash the list is recorded at once through the services overload.
    getServicesForHash(services, servicesHash);
    if (!services.empty()) {
        return addRecord(device, services);
    }
    TPLOGD_LIMITED("Unknown hash for services: %s. Retrieving services from remote device. UUID : %s",
                   servicesHash.c_str(), device.uuid.c_str());
    if (!resolver_) {
        TPLOGE("Could not resolve as ServiceResolver is null");
        return false;
    }
    {
        // Each fetch connects back to the peer: a burst of unknown hashes
        // must not become a burst of connections.
        std::lock_guard lock(recordsLock_);
        // learningPerPeer_ is shared with admitLearnedDevice, so it is only touched under
        // recordsLock_.
        if (!learningPerPeer_.admit(inetAddress(device), now())) {
            TPLOGW_LIMITED("Not fetching the services of %s: its address asked too often", device.uuid.c_str());
            return false;
        }
    }
    // False because nothing was recorded during this call; the fetch runs on the resolver's
    // thread.
    resolver_->post(new tidelink::service::ServiceRouterMessage(device, servicesHash));
    return false;
}

bool ServiceRouter::deleteRecord(const Description& service, bool local) {
    std::lock_guard lock(recordsLock_);
    // Matches the whole Description, not just its sid, together with locality; true if at least
    // one record went.
    const auto removed = std::erase_if(records_, [&](const ServiceRecord& record) {
        if (record.service == service && record.local == local) {
            TPLOGD("remove-record:%s", toString(service).c_str());
            return true;
        }
        return false;
    });
    return removed > 0;
}

bool ServiceRouter::deleteRecord(const std::string& sid, bool local) {
    std::lock_guard lock(recordsLock_);
    // Removes every record with that sid and locality, whichever device hosts it.
    const auto removed = std::erase_if(records_, [&](const ServiceRecord& record) {
        if (record.service.sid == sid && record.local == local) {
            TPLOGD("remove-record:%s", sid.c_str());
            return true;
        }
        return false;
    });
    return removed > 0;
}

bool ServiceRouter::removeRouteFromRecords(const std::string& uuid, const std::string& routeName,
                                           const std::string& sid) {
    std::lock_guard lock(recordsLock_);
    bool changed = false;
    for (auto record = records_.begin(); record != records_.end();) {
        // An empty sid trims every service of the device.
        if (record->device.uuid != uuid || (!sid.empty() && record->service.sid != sid)) {
            ++record;
            continue;
        }
        TPLOGD("trim-record: %s,%s,%s", routeName.c_str(), uuid.c_str(), record->service.sid.c_str());
        // Removing a route also drops the explorer route that stood for it. The device is then
        // rebuilt by applyExplorerRoute, so afterwards its inet route is the mDNS one or none.
        if (record->device.routes.erase(routeName) > 0) {
            if (routeName == inetRouteName()) {
                record->explorerRoutes.erase(kMdnsExplorer);
            } else if (routeName == cloudRouteName()) {
                record->explorerRoutes.erase(kCloudExplorer);
            }
            record->device = applyExplorerRoute(*record);
            changed = true;
        }
        for (auto endpoint = record->endpoints.begin(); endpoint != record->endpoints.end();) {
            const std::string channel = endpoint->getChannel();
            TPLOGD("trim-record:endpointIterator: %s,%s,%s,%s", routeName.c_str(), channel.c_str(), uuid.c_str(),
                   sid.c_str());
            if (channel == routeName) {
                endpoint = record->endpoints.erase(endpoint);
                changed = true;
            } else {
                ++endpoint;
            }
        }
        // A record left without a route or without an endpoint is deleted.
        if (record->device.routes.empty() || record->endpoints.empty()) {
            TPLOGD("remove-record:%s", sid.c_str());
            record = records_.erase(record);
            changed = true;
        } else {
            ++record;
        }
    }
    return changed;
}

bool ServiceRouter::labelService(const std::string& sid, const std::string& unique) {
    std::lock_guard lock(recordsLock_);
    for (ServiceRecord& record : records_) {
        // Only the first local record with that sid is labelled.
        if (record.local && record.service.sid == sid) {
            TPLOGD("labeling service=%s with unique=%s", sid.c_str(), unique.c_str());
            record.unique = unique;
            return true;
        }
    }
    return false;
}

void ServiceRouter::updateRecordsWithDevice(const std::string& uuid, const Device& device) {
    std::lock_guard lock(recordsLock_);
    for (ServiceRecord& record : records_) {
        if (record.device.uuid == uuid) {
            TPLOGD("updateRecordsWithDevice from %s to %s for sid %s", record.device.accountHint.c_str(),
                   device.accountHint.c_str(), record.service.sid.c_str());
            // The whole device, routes included, is replaced in every record of that uuid.
            record.device = device;
        }
    }
}

void ServiceRouter::getServiceRecords(std::vector<ServiceAndDevice>& out, int filter) {
    std::lock_guard lock(recordsLock_);
    browseCache_.clear();
    std::erase_if(records_, [&](const ServiceRecord& record) {
        const bool taken = filter == AllRecords || (filter == LocalRecords && record.local) ||
                           (filter == RemoteRecords && !record.local);
        if (taken) {
            out.emplace_back(record.service, record.device);
        }
        return taken;
    });
}

void ServiceRouter::getAllServiceRecords(std::vector<ServiceAndDevice>& out) {
    std::lock_guard lock(recordsLock_);
    for (const ServiceRecord& record : records_) {
        // Each device is returned with the mDNS route in place of its stored inet route.
        out.emplace_back(record.service, applyExplorerRoute(record));
    }
}

void ServiceRouter::getAllServices(std::vector<Description>& out) {
    std::lock_guard lock(recordsLock_);
    for (const ServiceRecord& record : records_) {
        if (!isCallback(record.service)) {
            out.push_back(record.service);
        }
    }
}

void ServiceRouter::getLocalServices(std::vector<Description>& out) {
    std::lock_guard lock(recordsLock_);
    for (const ServiceRecord& record : records_) {
        if (record.local && !isCallback(record.service)) {
            out.push_back(record.service);
        }
    }
}

void ServiceRouter::getLocalVisibleServices(std::vector<Description>& out) {
    std::lock_guard lock(recordsLock_);
    for (const ServiceRecord& record : records_) {
        // Services with the HIDDEN access bit are left out.
        if (record.local && !isCallback(record.service) && (record.service.accessLevel & AccessLevel::HIDDEN) == 0) {
            out.push_back(record.service);
        }
    }
}

void ServiceRouter::getRemoteDevices(std::vector<Device>& out) {
    out.clear();
    std::lock_guard lock(recordsLock_);
    for (const ServiceRecord& record : records_) {
        // One device per remote record; a device with several services appears more than once
        // unless its records lie next to each other.
        if (!record.local) {
            out.push_back(applyExplorerRoute(record));
        }
    }
    foldAdjacent(out);
}

void ServiceRouter::getDevicesForService(std::vector<Device>& out, const Description& service) {
    out.clear();
    std::lock_guard lock(recordsLock_);
    for (const ServiceRecord& record : records_) {
        if (record.service.sid == service.sid) {
            out.push_back(applyExplorerRoute(record));
        }
    }
    foldAdjacent(out);
}

void ServiceRouter::getServicesForDevice(std::vector<Description>& out, const std::string& uuid) {
    out.clear();
    std::lock_guard lock(recordsLock_);
    for (const ServiceRecord& record : records_) {
        if (record.device.uuid == uuid) {
            out.push_back(record.service);
        }
    }
    foldAdjacent(out);
}

void ServiceRouter::getDevice(Device& out, const std::string& uuid) {
    std::lock_guard lock(recordsLock_);
    for (const ServiceRecord& record : records_) {
        // Takes the first record of that uuid; out is left untouched when none matches.
        if (record.device.uuid == uuid) {
            out = applyExplorerRoute(record);
            return;
        }
    }
}

LocalEndpoint ServiceRouter::getLocalAddress(const Description& service) {
    std::lock_guard lock(recordsLock_);
    auto sameSid = [&](const ServiceRecord& record) { return record.service.sid == service.sid; };
    // The first search separates a sid nobody has from one that is known but not hosted here; the
    // second starts there, since no earlier record can match.
    auto first = std::find_if(records_.begin(), records_.end(), sameSid);
    if (first == records_.end()) {
        TPLOGE("service %s not found", service.sid.c_str());
        throw Exception("service not found");
    }
    auto hosted = std::find_if(first, records_.end(),
                               [&](const ServiceRecord& record) { return sameSid(record) && record.local; });
    // A local record always has its unix-domain endpoint; one without any
    // cannot be reached either.
    if (hosted == records_.end() || hosted->endpoints.empty()) {
        TPLOGE("service %s is not hosted here or is not started at the moment", service.sid.c_str());
        throw Exception("service is not hosted here or is not started at the moment");
    }
    // When a service has several endpoints, the first one is used.
    return hosted->endpoints.front().getLocalEndpoint();
}

void ServiceRouter::removeServiceIdFromBrowseCache(const std::string& name) {
    // An empty name aborts the process before the lock is taken.
    if (name.empty()) {
        std::fprintf(stderr, "%s:%d: %s: Assertion `!name.empty()' failed.\n", __FILE__, __LINE__, __func__);
        std::fflush(stderr);
        std::abort();
    }
    TPLOGD("remove-from-browse-cache: %s", name.c_str());
    std::lock_guard lock(recordsLock_);
    std::erase(browseCache_, name);
}

void ServiceRouter::getBrowseCache(std::vector<std::string>& out) {
    std::lock_guard lock(recordsLock_);
    foldAdjacent(browseCache_);
    out = browseCache_;
}

void ServiceRouter::getServicesForHash(std::vector<Description>& out, const std::string& hash) {
    std::lock_guard lock(hashCacheLock_);
    auto stored = servicesHashCache_.find(hash);
    // An unknown hash gives an empty list, which callers take to mean unknown.
    out = stored == servicesHashCache_.end() ? std::vector<Description>() : stored->second;
}

std::string ServiceRouter::retrieveServiceHash(const std::vector<Description>& services, const std::string& hash) {
    // An empty hash is replaced by the one computed from the list. The key is returned even when
    // another list is already filed under it.
    const std::string key = hash.empty() ? make_ServicesHash(services) : hash;
    std::string listText;
    for (const Description& service : services) {
        listText += toString(service);
    }
    TPLOGI_LIMITED("Services hash to store :%s: Services List :%s", key.c_str(), listText.c_str());
    std::vector<Description> sorted = services;
    sortServices(sorted);
    std::lock_guard lock(hashCacheLock_);
    // The first list filed under a hash stays.
    if (servicesHashCache_.emplace(key, std::move(sorted)).second) {
        hashOrder_.push_back(key);
        while (hashOrder_.size() > limits_.maxCachedHashes) {
            servicesHashCache_.erase(hashOrder_.front());
            hashOrder_.pop_front();
        }
    }
    return key;
}

bool ServiceRouter::findRecord(const std::string& uuid, const std::string& sid, ServiceRecord& out) {
    std::lock_guard lock(recordsLock_);
    for (const ServiceRecord& record : records_) {
        if (record.device.uuid == uuid && record.service.sid == sid) {
            // The record is copied out, so the caller works on a snapshot.
            out = record;
            return true;
        }
    }
    return false;
}

bool ServiceRouter::admitLearnedDevice(const Device& device, std::vector<ServiceAndDevice>& evicted) {
    // The caller holds recordsLock_. A device that is already known is neither capped nor
    // rate-limited; it is refused only when an announced record of it was seen by mDNS at another
    // address.
    const std::string address = inetAddress(device);
    bool known = false;
    for (ServiceRecord& record : records_) {
        if (record.device.uuid != device.uuid) {
            continue;
        }
        if (!record.learnedFromConnection) {
            auto announced = record.explorerRoutes.find(kMdnsExplorer);
            if (announced != record.explorerRoutes.end() && routeAddress(announced->second) != address) {
                TPLOGW_LIMITED("Refusing %s from %s: DNS-SD knows it at another address", device.uuid.c_str(),
                               address.c_str());
                return false;
            }
        }
        if (record.learnedFromConnection) {
            // Only learned records have their lastHeard refreshed; announced ones do not expire.
            record.lastHeard = std::max(record.lastHeard, now());
        }
        known = true;
    }
    if (known) {
        return true;
    }
    if (!learningPerPeer_.admit(address, now())) {
        TPLOGW_LIMITED("Not learning %s: its address taught too many devices too fast", device.uuid.c_str());
        return false;
    }
    std::map<std::string, std::chrono::steady_clock::time_point> learned;
    for (const ServiceRecord& record : records_) {
        if (record.learnedFromConnection) {
            // A new map entry starts at the epoch, so the max keeps the latest time heard over the
            // device's records.
            auto& heard = learned[record.device.uuid];
            heard = std::max(heard, record.lastHeard);
        }
    }
    // Evicts the least recently heard learned devices until one place is free. Example: cap 3 with
    // 3 learned devices evicts one. With cap 0 every learned device is evicted and the newcomer is
    // still refused.
    while (!learned.empty() && learned.size() >= limits_.maxLearnedDevices) {
        auto oldest = std::min_element(learned.begin(), learned.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
        TPLOGI_LIMITED("Forgetting learned device %s to make room", oldest->first.c_str());
        takeDevice(oldest->first, evicted);
        learned.erase(oldest);
    }
    return limits_.maxLearnedDevices > 0;
}

void ServiceRouter::takeDevice(const std::string& uuid, std::vector<ServiceAndDevice>& out) {
    // The caller holds recordsLock_; the removed records are handed back with the mDNS route
    // applied, for Expired messages.
    std::erase_if(records_, [&](const ServiceRecord& record) {
        if (record.device.uuid != uuid) {
            return false;
        }
        out.emplace_back(record.service, applyExplorerRoute(record));
        return true;
    });
}

void ServiceRouter::notifyExpired(const std::vector<ServiceAndDevice>& gone) {
    for (const auto& [service, device] : gone) {
        // Every removal is reported under the mDNS explorer id, whatever route the device had.
        environment_.notifyListeners(new ExplorerMessage(ExplorerMessage::Expired, kMdnsExplorer, service, device));
    }
}

void ServiceRouter::expireLearnedDevices() {
    std::vector<ServiceAndDevice> gone;
    {
        std::lock_guard lock(recordsLock_);
        // A record expires when lastHeard is at or before the cutoff. Example: now 1000 s with
        // lifetime 600 s gives cutoff 400, so 400 expires and 401 stays.
        const auto cutoff = now() - limits_.learnedDeviceLifetime;
        std::erase_if(records_, [&](const ServiceRecord& record) {
            if (!record.learnedFromConnection || record.lastHeard > cutoff) {
                return false;
            }
            gone.emplace_back(record.service, applyExplorerRoute(record));
            return true;
        });
    }
    if (!gone.empty()) {
        TPLOGI("%zu services of learned devices expired", gone.size());
    }
    notifyExpired(gone);
}

void ServiceRouter::stop() {
    // Stops only the resolver; the sweeper thread is stopped by the destructor.
    if (resolver_) {
        resolver_->stop();
    }
}

Device ServiceRouter::applyExplorerRoute(const ServiceRecord& record) {
    Device device = record.device;
    auto seen = record.explorerRoutes.find(kMdnsExplorer);
    if (seen != record.explorerRoutes.end()) {
        // The stored inet route is replaced by the one mDNS saw or removed, so an inet route that
        // came only from a connection is never handed out. Other routes stay as stored.
        device.routes[inetRouteName()] = seen->second;
        device.__isset.routes = true;
    } else {
        device.routes.erase(inetRouteName());
    }
    return device;
}

} // namespace tidelink::service
