#pragma once

#include "core/AnnouncementLedger.h"
#include "core/BonjourExplorerHelperIf.h"
#include "core/ExplorerIf.h"
#include "core/MdnsPublishInfo.h"
#include "core/MessageableThread.h"
#include "interfaces/core/core_types.h"
#include "sdk/thrift/core/ThreadHandle.h"

#include <thrift/concurrency/ThreadManager.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tidelink::service {

// The stack's discovery on the local network. It owns the DNS-SD helper,
// turns resolved announcements of other devices into fetches of their
// service lists and then into router records and "Resolved" notices, turns
// vanished ones into "Expired" notices, and announces this device's device
// manager with the hash of the services this process offers.
//
// Its thread ("bonjour-explorer", messenger "bonjour-exp") holds the only
// reference to it; the owner keeps the thread's handle, calls stop() and
// joins it.
class BonjourExplorer : public ExplorerIf, public tidelink::base::MessageableThread {
public:
    using TxtMap = BonjourExplorerHelperIf::TxtMap;

    BonjourExplorer();
    ~BonjourExplorer() override;

    bool isRunning() override { return m_Started.load(); }
    void initialize() override;
    void stop() override;
    void changeAccountContext(const std::vector<std::pair<Description, Device>>& takenRecords) override;
    void onNetworkChanged(int32_t kind) override;
    void suspend() override;
    void resume() override;
    void createService(const Description& service) override;
    void removeService(const Description& service) override;
    void search(const Description& filter) override;
    void cancelSearch(const Description& filter) override;
    void refresh() override {}
    void dump() override;

    void run() override;
    bool dispatch(tidelink::base::Message* message) override;

    // The helper's handlers; they run on the helper's thread.
    void postExplorerUp(bool browseStarted);
    void handleBonjourRemoveService(const std::string& name);
    void handleBonjourResolveService(const std::string& ipv4, const std::string& ipv6, uint32_t port,
                                     const std::string& name, const TxtMap& txt);

    // Fixed values.
    static constexpr int kFetchWorkers = 4;
    static constexpr int64_t kFetchTimeoutMs = 60000;
    static constexpr int kRestartPolls = 1000;

private:
    void createHelper(bool restart);
    void cleanupHelper();
    void restartHelper();
    void publishDeviceManager();
    void unpublishDeviceManager();
    // The caller holds m_Lock.
    void publishLocked(bool onRestart);
    void publish(const MdnsPublishInfo& info);
    void resolve(const Description& filter);
    // `announcement`: the instance name whose fetch this is; empty for this
    // device's own services.
    void processResolveCompleteMessage(const Device& device, const std::vector<Description>& services,
                                       const std::string& announcement);
    void expireRemoteServices();
    void addFetchTask(std::shared_ptr<apache::thrift::concurrency::Runnable> task);
    // Waits for fetches under way; queued ones are dropped.
    void stopPool();

    std::shared_ptr<apache::thrift::concurrency::ThreadManager> m_ThreadManager;
    std::mutex m_PoolLock;
    std::atomic<bool> m_Started{false};
    std::mutex m_Lock;
    tidelink::service::ThreadHandle m_HelperThread;
    std::shared_ptr<BonjourExplorerHelperIf> m_Helper;
    std::atomic<bool> m_DropResolved{false};
    std::string m_ExplorerId;
    // Guards m_Announcements and keeps each look at it together with the
    // router change it decides. Never held while taking m_Lock.
    std::mutex m_AnnouncementsLock;
    AnnouncementLedger m_Announcements;
};

// Makes the explorer (its DNS-SD helper starts at once) and answers the
// handle of its thread, not started. The explorer lives as long as that
// handle's thread object.
tidelink::service::ThreadHandle newBonjourServer();

// The explorer newBonjourServer made last, or null (with an error line)
// when there is none.
BonjourExplorer* BONJOUR_EXPLORER();

} // namespace tidelink::service
