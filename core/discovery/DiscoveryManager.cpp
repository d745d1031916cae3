/*
 * Passes every discovery request to the explorers held in a map keyed by explorer id, and builds
 * or ends those explorers from the ids and types of its ExplorerConfig. startAll, stop,
 * startExplorer and stopExplorer hold lifecycleLock_ and call setUpExplorer or tearDownExplorer,
 * which change m_Explorers and m_ExplorerThreads under mapLock_. Forwarding methods take a
 * snapshot of the explorers under mapLock_ and call each one after releasing it. A thread is
 * joined after its explorer has been told to stop and taken out of the maps.
 */
#include "core/discovery/DiscoveryManager.h"

#include "core/discovery/BonjourExplorer.h"
#include "core/discovery/standin/CloudExplorerStub.h"
#include "core/messaging/SystemMessage.h"
#include "sdk/cpp/base/Configuration.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/FeatureFlags.h"
#include "sdk/cpp/base/Logger.h"

using tidelink::base::Exception;

namespace {
constexpr char kLogTag[] = "disc-mgr";
constexpr char kMdns[] = "mDNS";
constexpr char kCloud[] = "Cloud";
} // namespace

namespace tidelink::service {

DiscoveryManager::DiscoveryManager() = default;

// An explorer whose thread has not begun its loop yet does not count as
// running, so stop() leaves it; its thread must still end before the handle
// that joins it goes.
DiscoveryManager::~DiscoveryManager() {
    // Joins every kept thread, stopping its explorer first when one is still in the map; an id
    // with a thread but no explorer is joined without a stop call.
    for (auto& [id, thread] : m_ExplorerThreads) {
        const auto found = m_Explorers.find(id);
        if (found != m_Explorers.end()) {
            found->second->stop();
        }
        thread.join();
    }
}

// Copies the shared references under the map lock so callers iterate without holding it; the copy
// keeps each explorer alive even if tear-down erases it meanwhile.
std::vector<DiscoveryManager::ExplorerPtr> DiscoveryManager::explorers() {
    std::lock_guard<std::mutex> guard(mapLock_);
    std::vector<ExplorerPtr> all;
    for (const auto& entry : m_Explorers) {
        all.push_back(entry.second);
    }
    return all;
}

DiscoveryManager::ExplorerPtr DiscoveryManager::explorer(const std::string& explorerId) {
    std::lock_guard<std::mutex> guard(mapLock_);
    const auto found = m_Explorers.find(explorerId);
    return found == m_Explorers.end() ? nullptr : found->second;
}

// True as soon as any explorer reports running; with no explorers set up it is false, so startAll
// proceeds and stop returns at once.
bool DiscoveryManager::isRunning() {
    for (const ExplorerPtr& each : explorers()) {
        if (each->isRunning()) {
            return true;
        }
    }
    return false;
}

void DiscoveryManager::setUpExplorer(const std::string& explorerId) {
    TPLOGI("SetUp Explorer: %s", explorerId.c_str());
    std::vector<std::string> types;
    m_Config.getExplorerTypes(explorerId, types);
    for (const std::string& type : types) {
        if (type == "Avahi") {
            throw Exception("Avahi not supported on this platform");
        }
        if (type == "Bonjour") {
            // The Bonjour explorer is skipped unless the enable-inet setting is "yes"; a missing
            // setting counts as "yes".
            if (tidelink::base::Configuration::getInstance().getOrDefault("enable-inet", "yes") != "yes") {
                continue;
            }
            // An explorer already registered under the id (one whose thread
            // has not begun its loop yet) ends first: only one may use the
            // messenger name, and its handle must not be dropped while it runs.
            tearDownExplorer(explorerId);
            tidelink::service::ThreadHandle thread = newBonjourServer();
            thread.start();
            auto bonjour = std::dynamic_pointer_cast<BonjourExplorer>(thread.runnable());
            BONJOUR_EXPLORER();
            std::lock_guard<std::mutex> guard(mapLock_);
            // Stored under "mDNS" whatever explorerId was passed; the thread handle is kept beside
            // it so tear-down can stop and join it.
            m_Explorers[kMdns] = bonjour;
            m_ExplorerThreads[kMdns] = std::move(thread);
        } else if (type == "Cloud") {
            if (!tidelink::base::isCloudAccessConfigured()) {
                continue;
            }
            TPLOGI("SetUp Explorer: %s Cloud Enabled", explorerId.c_str());
            tidelink::service::ThreadHandle thread = newCloudExplorer();
            if (thread.empty()) {
                continue;
            }
            // A cloud explorer would be started, kept and announced here;
            // this platform has none (newCloudExplorer answers nothing).
        }
    }
}

// Takes the explorer and its thread out of the maps under the map lock, then stops and joins
// outside it, so forwarding calls that need the map lock are not held up while the thread ends.
void DiscoveryManager::tearDownExplorer(const std::string& explorerId) {
    std::vector<std::string> types;
    m_Config.getExplorerTypes(explorerId, types);
    for (const std::string& type : types) {
        if (type == "Avahi") {
            getAvahiExplorer();
            std::lock_guard<std::mutex> guard(mapLock_);
            m_Explorers.erase(kMdns);
        } else if (type == "Bonjour" || type == "Cloud") {
            // Bonjour and Cloud map to the fixed ids "mDNS" and "Cloud", the keys setUpExplorer
            // stores under.
            const char* id = type == "Bonjour" ? kMdns : kCloud;
            ExplorerPtr running;
            tidelink::service::ThreadHandle thread;
            {
                std::lock_guard<std::mutex> guard(mapLock_);
                const auto found = m_Explorers.find(id);
                if (found != m_Explorers.end()) {
                    running = found->second;
                    m_Explorers.erase(found);
                }
                const auto kept = m_ExplorerThreads.find(id);
                if (kept != m_ExplorerThreads.end()) {
                    thread = std::move(kept->second);
                    m_ExplorerThreads.erase(kept);
                }
            }
            if (running) {
                running->stop();
            }
            // Drops this reference before joining; forwarding calls may still hold their own
            // copies.
            running.reset();
            thread.join();
        }
    }
}

void DiscoveryManager::startAll() {
    std::lock_guard<std::mutex> guard(lifecycleLock_);
    // A start while any explorer runs is ignored entirely, even if other ids are not set up.
    if (isRunning()) {
        return;
    }
    // listExplorerIds appends, so the list is cleared first; without that the ids would repeat on
    // every start or stop.
    m_ExplorerIds.clear();
    m_Config.listExplorerIds(m_ExplorerIds);
    for (const std::string& id : m_ExplorerIds) {
        setUpExplorer(id);
    }
}

void DiscoveryManager::stop() {
    std::lock_guard<std::mutex> guard(lifecycleLock_);
    if (!isRunning()) {
        return;
    }
    m_ExplorerIds.clear();
    m_Config.listExplorerIds(m_ExplorerIds);
    for (const std::string& id : m_ExplorerIds) {
        tearDownExplorer(id);
    }
    TPLOGW("DiscoveryManager stop");
}

// Sets up again when the id has no explorer or one that is not running; setUpExplorer tears down
// the old one first.
void DiscoveryManager::startExplorer(const std::string& explorerId) {
    std::lock_guard<std::mutex> guard(lifecycleLock_);
    const ExplorerPtr existing = explorer(explorerId);
    if (existing && existing->isRunning()) {
        TPLOGW("%s explorer already initialzed, ignoring start", explorerId.c_str());
        return;
    }
    setUpExplorer(explorerId);
}

// Only a running explorer is torn down; one that is present but not running stays in the maps with
// its thread.
void DiscoveryManager::stopExplorer(const std::string& explorerId) {
    std::lock_guard<std::mutex> guard(lifecycleLock_);
    const ExplorerPtr existing = explorer(explorerId);
    if (!existing) {
        TPLOGW("%s explorer not present in explorer map, ignoring stop", explorerId.c_str());
    } else if (existing->isRunning()) {
        tearDownExplorer(explorerId);
    } else {
        TPLOGW("%s explorer already stopped, ignoring stop", explorerId.c_str());
    }
}

// Appends to out without clearing it first.
void DiscoveryManager::getAvailableExplorers(std::vector<std::string>& out) {
    m_Config.listExplorerIds(out);
}

void DiscoveryManager::refreshAll() {
    refresh();
}

// Does nothing when no explorer is stored under the id.
void DiscoveryManager::createServiceOnExplorer(const Description& service, const std::string& explorerId) {
    if (const ExplorerPtr found = explorer(explorerId)) {
        found->createService(service);
    }
}

void DiscoveryManager::initialize() {
    forEachExplorer([](ExplorerIf& each) { each.initialize(); });
}

void DiscoveryManager::changeAccountContext(const std::vector<std::pair<Description, Device>>& takenRecords) {
    forEachExplorer([&](ExplorerIf& each) { each.changeAccountContext(takenRecords); });
}

void DiscoveryManager::onNetworkChanged(int32_t kind) {
    forEachExplorer([kind](ExplorerIf& each) { each.onNetworkChanged(kind); });
}

void DiscoveryManager::suspend() {
    forEachExplorer([](ExplorerIf& each) { each.suspend(); });
}

void DiscoveryManager::resume() {
    forEachExplorer([](ExplorerIf& each) { each.resume(); });
}

void DiscoveryManager::createService(const Description& service) {
    forEachExplorer([&](ExplorerIf& each) { each.createService(service); });
}

void DiscoveryManager::removeService(const Description& service) {
    forEachExplorer([&](ExplorerIf& each) { each.removeService(service); });
}

void DiscoveryManager::search(const Description& filter) {
    forEachExplorer([&](ExplorerIf& each) { each.search(filter); });
}

void DiscoveryManager::cancelSearch(const Description& filter) {
    forEachExplorer([&](ExplorerIf& each) { each.cancelSearch(filter); });
}

void DiscoveryManager::refresh() {
    forEachExplorer([](ExplorerIf& each) { each.refresh(); });
}

void DiscoveryManager::dump() {
    forEachExplorer([](ExplorerIf& each) { each.dump(); });
}

} // namespace tidelink::service
