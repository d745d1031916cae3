#pragma once

#include "core/discovery/BonjourExplorerHelperIf.h"
#include "platform/linux/BonjourHelperBackend.h"
#include "platform/linux/BonjourHelperRules.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tideplay {

// The stack's one user of the DNS-SD daemon. On its "bonjour-helper" thread
// it browses `_zove-dozez._tcp`, resolves what it finds, caches resolved
// instances per device uuid, reports found and vanished instances through
// its handlers, and registers the process's own announcement.
//
// The backend's callbacks run on the loop thread with the run-loop lock held:
// they only update the caches and queue handler calls, which run after the
// pass with no lock held. Other threads take the lock before they touch the
// backend; the loop releases it while it waits.
class BonjourHelper : public tidelink::service::BonjourExplorerHelperIf, private BonjourHelperBackend::Events {
public:
    using BackendFactory = std::function<std::unique_ptr<BonjourHelperBackend>()>;

    // The process-wide helper, made on first use after resetInstance.
    static std::shared_ptr<BonjourHelper> getInstance();
    static void resetInstance();
    // What getInstance makes its backends with (tests only).
    static void setBackendFactory(BackendFactory factory);

    explicit BonjourHelper(std::unique_ptr<BonjourHelperBackend> backend);
    ~BonjourHelper() override;
    BonjourHelper(const BonjourHelper&) = delete;
    BonjourHelper& operator=(const BonjourHelper&) = delete;

    void setRestart(bool restart) override;
    void setBrowseStartedHandler(BrowseStartedHandler handler) override;
    void setServiceRemovedHandler(ServiceRemovedHandler handler) override;
    void setServiceResolvedHandler(ServiceResolvedHandler handler) override;

    void run() override;
    bool isRunLoopRunning() override { return running_.load(); }
    bool RegisterBonjourService(const std::string& instanceName, const TxtMap& txt, int32_t port) override;
    void CancelBonjourRegistration(const std::string& serviceId) override;
    void ResolveBonjourService(const std::string& instanceName) override;
    void StopBonjourRunLoop() override;

    // The PTR data of the last reconfirmation asked for (the daemon offers
    // no way to send it).
    std::vector<uint8_t> lastReconfirmData();
    // Copies of the caches, for tests and logs.
    MdnsRecordCache records();
    std::set<std::string> resolvingNames();
    std::vector<std::string> registrationKeys();

    // Fixed values of the loop.
    static constexpr int kPassTimeoutMs = 30000;

private:
    // What the helper knows of one instance's resolutions while it is seen.
    struct Resolution {
        bool running = false;
        // Last reported under this name; null when nothing was.
        std::shared_ptr<const MdnsRecord> reported;
    };

    struct Registration {
        std::string name;
        std::string subtype;
        std::vector<std::string> txtEntries;
        uint16_t port = 0;
        BonjourHelperBackend::RegistrationId id = 0;
    };

    // Events of the backend (lock held).
    void onDaemonRunning(bool again) override;
    void onDaemonLost() override;
    void onBrowseEvent(const std::string& name, int32_t interfaceIndex, int32_t protocol, bool removed) override;
    void onResolved(const ResolvedAnnouncement& announcement) override;
    void onResolveFailed(const std::string& name, const std::string& reason) override;
    void onRegistrationFailed(BonjourHelperBackend::RegistrationId id, bool collision,
                              const std::string& reason) override;

    void runBonjourRunLoop(bool restart);
    // Lock held by the caller in all of these.
    bool browseLocked();
    void addServiceLocked(const std::string& name);
    void removeServiceLocked(const std::string& name);
    void resolveLocked(const std::string& name);
    void resolveAgainLocked(const std::string& name, SightingKind kind, int32_t protocol);
    void reportNoUsableAddress(const std::string& name);
    void judgeResolvedLocked(const ResolvedAnnouncement& announcement);
    void forgetUnseenLocked(const std::string& name);
    void reconfirmStaleRecord(const MdnsRecord& stale);
    void cancelRegistrationLocked(const std::string& key);
    void registerWaitingLocked();
    void forgetRegistrationIdsLocked();
    // Handler calls wait here until the pass has released the lock.
    void queue(std::function<void()> call) { pending_.push_back(std::move(call)); }
    void runPending();

    std::unique_ptr<BonjourHelperBackend> backend_;
    bool isRestart_ = false;
    BrowseStartedHandler browseStartedHandler_;
    ServiceRemovedHandler serviceRemovedHandler_;
    ServiceResolvedHandler serviceResolvedHandler_;

    // The run-loop lock: everything below, and every backend call.
    std::mutex runLoopLock_;
    bool open_ = false;
    bool stopRequested_ = false;
    // The loop has ended for good: a registration now is refused, where one
    // made before the loop opened is kept for it.
    bool ended_ = false;
    bool browsing_ = false;
    MdnsRecordCache records_;
    std::set<std::string> resolvingRecords_;
    BrowseSightings sightings_;
    std::map<std::string, Resolution> resolutions_;
    // Instances already logged as having no usable address.
    std::set<std::string> warnedNames_;
    std::vector<std::function<void()>> pending_;
    std::vector<uint8_t> lastReconfirmData_;
    std::atomic<bool> running_{false};

    // The registration lock, taken only under the run-loop lock.
    std::mutex registrationLock_;
    std::map<std::string, Registration> registrations_;
};

} // namespace tideplay
