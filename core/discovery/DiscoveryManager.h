#pragma once

#include "core/registry/DiscoveryManagerIf.h"
#include "core/discovery/ExplorerConfig.h"
#include "sdk/thrift/core/ThreadHandle.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tidelink::service {

// The one object through which the stack reaches its explorers: it sets
// them up by explorer id from the explorer configuration and passes every
// request on to all of them, in byte order of their ids.
//
// The core thread sets explorers up and tears them down while registrar
// threads pass requests on; a lock guards the maps, and requests run on
// the caller's thread with the lock released, each explorer kept alive by
// a shared reference for the length of the call.
class DiscoveryManager : public DiscoveryManagerIf {
public:
    DiscoveryManager();
    ~DiscoveryManager() override;

    bool isRunning() override;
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
    void refresh() override;
    void dump() override;

    void startAll() override;
    void startExplorer(const std::string& explorerId) override;
    void stopExplorer(const std::string& explorerId) override;
    void getAvailableExplorers(std::vector<std::string>& out) override;
    void refreshAll() override;
    void createServiceOnExplorer(const Description& service, const std::string& explorerId) override;

private:
    using ExplorerPtr = std::shared_ptr<ExplorerIf>;

    void setUpExplorer(const std::string& explorerId);
    void tearDownExplorer(const std::string& explorerId);
    std::vector<ExplorerPtr> explorers();
    ExplorerPtr explorer(const std::string& explorerId);
    template <typename Call>
    void forEachExplorer(Call call) {
        for (const ExplorerPtr& each : explorers()) {
            call(*each);
        }
    }

    // Set-up and tear-down run one at a time; the map lock is taken only
    // for reading and changing the maps.
    std::mutex lifecycleLock_;
    std::mutex mapLock_;
    std::map<std::string, ExplorerPtr> m_Explorers;
    ExplorerConfig m_Config;
    std::vector<std::string> m_ExplorerIds;
    // The threads of the explorers, joined when they are torn down.
    std::map<std::string, tidelink::service::ThreadHandle> m_ExplorerThreads;
};

} // namespace tidelink::service
