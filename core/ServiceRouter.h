#pragma once

#include "core/PeerRateLimiter.h"
#include "core/ServiceRecord.h"
#include "core/ServiceResolver.h"
#include "interfaces/core/core_types.h"
#include "sdk/cpp/core/Endpoint.h"
#include "sdk/cpp/core/LocalEndpoint.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tidelink::base {
class Message;
}

namespace tidelink::service {

// The process-wide table of every service the stack knows: those hosted in
// this process and those of other devices, each tied to its device, plus a
// cache from services hash to service list. Every answer is a copy made
// under the lock; nothing is handed out by reference. The two locks are
// never held together, and nothing is called or posted out while either is.
class ServiceRouter {
public:
    using ServiceAndDevice = std::pair<tidelink::service::Description, tidelink::service::Device>;

    // What the router needs from around it; the process-wide router uses the
    // real ones, tests their own.
    struct Environment {
        // This device's uuid: records of it are local.
        std::function<std::string()> localDeviceId;
        // Hands a notice to the "discovery-callback" thread.
        std::function<void(tidelink::base::Message*)> notifyListeners;
        // Fetches a device's services for the resolver; null: no resolver.
        tidelink::service::ServiceResolver::Fetch fetchServices;
        // The time learned devices age by; null: the steady clock.
        std::function<std::chrono::steady_clock::time_point()> clock;
    };

    // Devices that the router knows only from their own connections (their
    // device manager calls and handshakes), never from an announcement.
    struct Limits {
        size_t maxLearnedDevices = 64;
        // A learned device that has not connected for this long is gone, as
        // an address record that is no longer announced.
        std::chrono::milliseconds learnedDeviceLifetime{120000};
        // How often expiry is looked at; 0: only when expireLearnedDevices
        // is called.
        std::chrono::milliseconds expirySweepInterval{1000};
        // New devices and service fetches one peer address may cause.
        PeerRateLimiter::Limits perPeer;
        // Service lists filed under services hashes.
        size_t maxCachedHashes = 256;
    };

    // Filters of getServiceRecords.
    enum RecordFilter : int { AllRecords = 0, LocalRecords = 1, RemoteRecords = 2 };

    // Made on first use (with its resolver running) and never destroyed.
    static ServiceRouter& getInstance();
    // The limits of the process-wide router; only before its first use.
    static void setProcessLimits(const Limits& limits);

    explicit ServiceRouter(Environment environment);
    ServiceRouter(Environment environment, const Limits& limits);
    // Stops the resolver; the process-wide router is never destroyed.
    ~ServiceRouter();
    ServiceRouter(const ServiceRouter&) = delete;
    ServiceRouter& operator=(const ServiceRouter&) = delete;

    // Records one service (or merges it into the stored record of the same
    // device and sid); true when something was added or changed.
    bool addRecord(const tidelink::service::Description& service,
                   const std::vector<tidelink::service::Endpoint>& endpoints, const tidelink::service::Device& device,
                   const std::string& unique);
    // The same for a device that explorer saw: "mDNS" keeps the device's
    // "inet" route (a device without one throws std::out_of_range), "Cloud"
    // keeps it when present. Refuses devices that are not another device.
    bool addRecordForExplorer(const tidelink::service::Description& service,
                              const std::vector<tidelink::service::Endpoint>& endpoints,
                              const tidelink::service::Device& device, const std::string& unique,
                              const std::string& explorerId);
    // Records every service of another device on each of its routes and
    // tells the listeners of every new or changed record. The device is one
    // that connected here: it is learned (see Limits) unless DNS-SD has
    // announced it, and refused when DNS-SD knows it at another address. An
    // "inet" route that names no address is left out. Room is made and the
    // device recorded under one hold of the lock, so parallel callers never
    // pass the cap; listeners are told afterwards.
    bool addRecord(const tidelink::service::Device& device,
                   const std::vector<tidelink::service::Description>& services);
    // A device that connected with a services hash: recorded at once when the
    // hash is cached, else its services are fetched first (answers false).
    // One whose connection names no address is neither recorded nor asked.
    bool addRecord(const tidelink::service::Device& device, const std::string& servicesHash);

    bool deleteRecord(const tidelink::service::Description& service, bool local);
    bool deleteRecord(const std::string& sid, bool local);
    // Removes the route from the device's records (every record of the
    // device for an empty sid); a record left without routes or endpoints
    // goes.
    bool removeRouteFromRecords(const std::string& uuid, const std::string& routeName, const std::string& sid);
    bool labelService(const std::string& sid, const std::string& unique);
    // Replaces the device of each of its records whole.
    void updateRecordsWithDevice(const std::string& uuid, const tidelink::service::Device& device);

    // Takes out the records that pass the filter (and empties the browse
    // cache) without telling anyone.
    void getServiceRecords(std::vector<ServiceAndDevice>& out, int filter);
    void getAllServiceRecords(std::vector<ServiceAndDevice>& out);
    // Service lists leave callbacks ("cb_") out.
    void getAllServices(std::vector<tidelink::service::Description>& out);
    void getLocalServices(std::vector<tidelink::service::Description>& out);
    // What this process announces: no callbacks, nothing HIDDEN.
    void getLocalVisibleServices(std::vector<tidelink::service::Description>& out);
    // Device lists fold runs of adjacent equal devices.
    void getRemoteDevices(std::vector<tidelink::service::Device>& out);
    void getDevicesForService(std::vector<tidelink::service::Device>& out,
                              const tidelink::service::Description& service);
    void getServicesForDevice(std::vector<tidelink::service::Description>& out, const std::string& uuid);
    // Leaves `out` alone when the device is unknown.
    void getDevice(tidelink::service::Device& out, const std::string& uuid);
    // The unix-domain endpoint of a service of this process; throws
    // Exception when the service is unknown or not hosted here.
    tidelink::service::LocalEndpoint getLocalAddress(const tidelink::service::Description& service);

    void removeServiceIdFromBrowseCache(const std::string& name);
    void getBrowseCache(std::vector<std::string>& out);

    void getServicesForHash(std::vector<tidelink::service::Description>& out, const std::string& hash);
    // Files the list under the hash (computed when empty) unless a list is
    // filed there already; answers the hash.
    std::string retrieveServiceHash(const std::vector<tidelink::service::Description>& services,
                                    const std::string& hash);

    // A copy of the record of that device and service; false when none.
    bool findRecord(const std::string& uuid, const std::string& sid, ServiceRecord& out);

    // Stops the resolver; the tables stay.
    void stop();

    // Removes the learned devices silent for their lifetime and tells the
    // listeners that their services expired.
    void expireLearnedDevices();

    // The device as answers hand it out: its "inet" route is the one the
    // "mDNS" explorer saw, or none.
    static tidelink::service::Device applyExplorerRoute(const ServiceRecord& record);

private:
    bool recordService(ServiceRecord candidate, bool forExplorer);
    // Under the records lock.
    bool recordServiceLocked(ServiceRecord candidate, bool forExplorer);
    // The record an explorer's service makes: "mDNS" keeps the device's
    // "inet" route (std::out_of_range without one), "Cloud" keeps it when
    // present.
    ServiceRecord explorerCandidate(const tidelink::service::Description& service,
                                    const std::vector<tidelink::service::Endpoint>& endpoints,
                                    const tidelink::service::Device& device, const std::string& unique,
                                    const std::string& explorerId, bool learned) const;
    // Under the records lock: whether a device that connected may be
    // recorded; makes room for a new one, handing out what had to go.
    bool admitLearnedDevice(const tidelink::service::Device& device, std::vector<ServiceAndDevice>& evicted);
    // Under the records lock: takes out every record of the uuid.
    void takeDevice(const std::string& uuid, std::vector<ServiceAndDevice>& out);
    void notifyExpired(const std::vector<ServiceAndDevice>& gone);
    std::chrono::steady_clock::time_point now() const;
    void sweepUntilStopped();
    // Folds the candidate into every stored record of its identity.
    static bool update(ServiceRecord& stored, const ServiceRecord& candidate);
    // A record of another device must name a device, and not this one.
    bool isOtherDevice(const tidelink::service::Device& device, const char* what) const;

    Environment environment_;

    std::mutex recordsLock_;
    std::vector<ServiceRecord> records_;
    std::vector<std::string> browseCache_;

    std::mutex hashCacheLock_;
    std::map<std::string, std::vector<tidelink::service::Description>> servicesHashCache_;
    // Hashes in the order they were filed; the first goes when full.
    std::deque<std::string> hashOrder_;

    const Limits limits_;
    // Guarded by recordsLock_.
    PeerRateLimiter learningPerPeer_;

    std::mutex sweepLock_;
    std::condition_variable sweepWake_;
    bool sweepStopping_ = false;
    std::thread sweeper_;

    std::unique_ptr<tidelink::service::ServiceResolver> resolver_;
};

} // namespace tidelink::service
