#pragma once

#include "sdk/cpp/base/Configuration.h"
// Stack services and a discovery manager that only record what the core
// asks of them, a state listener that records what it is told, and a
// watchdog that fails a test that hangs.
#include "tideplay/core/CoreStackServices.h"
#include "tideplay/core/StateListener.h"
#include "support/Watchdog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace playercore {

using tidelink::service::Description;
using tidelink::service::Device;

// Every call is appended to one shared journal, so tests see the order
// across both objects.
class Journal {
public:
    void note(const std::string& call);
    std::vector<std::string> calls();
    size_t count(const std::string& call);
    void clear();

private:
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

class FakeDiscoveryManager : public tidelink::service::DiscoveryManagerIf {
public:
    explicit FakeDiscoveryManager(Journal& journal) : journal_(journal) {}
    bool isRunning() override { return running_; }
    void initialize() override { journal_.note("dm.initialize"); }
    void stop() override {
        running_ = false;
        journal_.note("dm.stop");
    }
    void changeAccountContext(const std::vector<std::pair<Description, Device>>& taken) override {
        journal_.note("dm.changeAccount:" + std::to_string(taken.size()));
    }
    void onNetworkChanged(int32_t kind) override { journal_.note("dm.network:" + std::to_string(kind)); }
    void suspend() override { journal_.note("dm.suspend"); }
    void resume() override { journal_.note("dm.resume"); }
    void createService(const Description& service) override { journal_.note("dm.create:" + service.sid); }
    void removeService(const Description& service) override { journal_.note("dm.remove:" + service.sid); }
    void search(const Description&) override {}
    void cancelSearch(const Description&) override {}
    void startAll() override {
        running_ = true;
        journal_.note("dm.startAll");
    }
    void startExplorer(const std::string& id) override { journal_.note("dm.startExplorer:" + id); }
    void stopExplorer(const std::string& id) override { journal_.note("dm.stopExplorer:" + id); }
    void getAvailableExplorers(std::vector<std::string>& out) override { out.push_back("mDNS"); }
    void refreshAll() override { journal_.note("dm.refresh"); }
    void createServiceOnExplorer(const Description& service, const std::string& id) override {
        journal_.note("dm.create:" + service.sid + "@" + id);
    }

private:
    Journal& journal_;
    std::atomic<bool> running_{false};
};

class FakeStackServices : public tideplay::CoreStackServices {
public:
    FakeStackServices();

    // When set, startRegistrar posts RegistrarUp to "main" as the real
    // registrar does once it serves; else the test posts it.
    std::atomic<bool> registrarComesUp{true};
    // startRegistrar throws this many more times.
    std::atomic<int> registrarFailures{0};
    std::atomic<bool> reachabilityAvailable{true};
    std::vector<ServiceAndDevice> records;
    // Run inside the engine's start and stop, on the caller's thread: a
    // test blocks or re-enters the core there. Set before the core runs.
    std::function<void()> onStartForwardEngine;
    std::function<void()> onStopForwardEngine;
    // Run inside the first step of the core's stop, on the core's thread.
    std::function<void()> onStopAuthServers;

    bool startReachability(tideplay::ReachabilityListener* listener) override;
    void stopReachability() override { journal.note("reachability.stop"); }
    void startForwardEngine() override;
    void stopForwardEngine() override;
    void startRegistrar() override;
    bool hasRegistrar() override { return registrar_; }
    void stopRegistrar() override;
    void restartDiscoveryCallback() override { journal.note("discoveryCallback.restart"); }
    std::shared_ptr<tidelink::service::DiscoveryManagerIf> discoveryManager() override;
    void startAuthServers() override { journal.note("auth.start"); }
    void stopAuthServers() override {
        journal.note("auth.stop");
        if (onStopAuthServers) {
            onStopAuthServers();
        }
    }
    // With the account id it sees, to show it runs after the account is written.
    void cleanupAuthServerData() override {
        journal.note("auth.cleanup:" + tidelink::base::Configuration::getInstance().getOrDefault("account-id", ""));
    }
    bool hasDeviceManager() override { return deviceManager_; }
    void startDeviceManager() override;
    void stopDeviceManager() override;
    void startPropertyServers() override { journal.note("tpen.start"); }
    void stopPropertyServers() override { journal.note("tpen.stop"); }
    void startActivityServices() override { journal.note("activity.start"); }
    void stopActivityServices() override { journal.note("activity.stop"); }
    void startExternalServers(const std::vector<std::string>& channels) override;
    void recreateExternalServers(const std::vector<std::string>& channels) override;
    void stopExternalServers(const std::vector<std::string>& channels) override;
    bool cloudManagerExpired() override { return false; }
    void cloudManagerInitialize() override { journal.note("tcomm.initialize"); }
    void cloudManagerRenew() override { journal.note("tcomm.renew"); }
    void cloudManagerShutDown() override { journal.note("tcomm.shutDown"); }
    std::vector<ServiceAndDevice> allServiceRecords() override;
    std::vector<ServiceAndDevice> remoteServiceRecords() override;
    void deleteRemoteRecord(const tidelink::service::Description& service) override;
    void refreshLocalDeviceRecords() override { journal.note("router.refreshLocal"); }
    std::string localDeviceUuid() override { return "SELF"; }
    void postExpired(const tidelink::service::Description& service, const tidelink::service::Device& device) override;
    tidelink::service::Description deviceManagerDescription() override;
    void stopTimerManager() override { journal.note("timer.stop"); }
    void stopServiceRouter() override { journal.note("router.stop"); }
    int32_t availablePort() override { return nextPort_++; }
    std::string deviceId() override { return "DEV-ID"; }
    void setExternalPorts(int32_t plain, int32_t secure) override;

    Journal journal;
    std::atomic<int32_t> plainPort{0};
    std::atomic<int32_t> securePort{0};

private:
    std::mutex mutex_;
    std::atomic<bool> registrar_{false};
    std::atomic<bool> deviceManager_{false};
    std::atomic<int32_t> nextPort_{41000};
    std::shared_ptr<FakeDiscoveryManager> discovery_;
};

class RecordingStateListener : public tideplay::StateListener {
public:
    void onInitialized() override { note("initialized"); }
    void onSuspended() override { note("suspended"); }
    void onResumed() override { note("resumed"); }
    void onDestroyed() override { note("destroyed"); }
    void discoveryFailure() override { note("discoveryFailure"); }
    void onAccountChanged() override { note("accountChanged"); }
    void onNetworkStateChanged() override { note("networkChanged"); }
    void onAccessTokenExpired() override { note("tokenExpired"); }

    // Waits at most 10 s.
    bool waitFor(const std::string& event, size_t count = 1);
    size_t count(const std::string& event);
    std::vector<std::string> events();
    // Run on the next onInitialized or onDestroyed, on the thread that
    // raises it.
    std::function<void()> onInitializedHook;
    std::function<void()> onDestroyedHook;

private:
    void note(const std::string& event);
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

using orbelletest::Watchdog;

} // namespace playercore
