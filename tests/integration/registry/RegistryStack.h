#pragma once

// The registrar served for real on its unix socket in a private working
// folder, with a discovery manager that only records what it is asked, a
// stand-in for the core thread ("main") that collects what is posted to it,
// and helpers for real clients and listeners.

#include "interfaces/registrar/Registrar.h"
#include "interfaces/registrar/RegistrarCb.h"
#include "core/registry/DiscoveryManagerIf.h"
#include "core/messaging/MessageableThread.h"
#include "core/registry/RegistrarService.h"
#include "core/registry/ServiceRouter.h"
#include "interfaces/core/core_types.h"
#include "sdk/thrift/core/ThreadHandle.h"
#include "support/TempFolder.h"
#include "support/TestPlatform.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace registrystack {

using tidelink::service::Description;
using tidelink::service::Device;

class RecordingDiscoveryManager : public tidelink::service::DiscoveryManagerIf {
public:
    bool isRunning() override { return false; }
    void initialize() override;
    void stop() override {}
    void createService(const Description& service) override;
    void removeService(const Description& service) override;
    void search(const Description& filter) override;
    void cancelSearch(const Description& filter) override;
    void startAll() override {}
    void startExplorer(const std::string&) override {}
    void stopExplorer(const std::string&) override {}
    void getAvailableExplorers(std::vector<std::string>& out) override;
    void refreshAll() override {}
    void createServiceOnExplorer(const Description&, const std::string&) override {}

    // "create:<sid>", "remove:<sid>", "search:<sid>", "cancel:<sid>", "initialize".
    std::vector<std::string> calls();
    void clear();

private:
    void note(const std::string& call);

    std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Registered as "main" while it lives; keeps the codes posted to it.
class MainThreadStandIn : public tidelink::base::MessageableThread {
public:
    MainThreadStandIn();
    ~MainThreadStandIn() override;

    void run() override;
    bool dispatch(tidelink::base::Message* message) override;
    // Waits (at most 10 s) until the code has arrived `count` times.
    bool waitFor(int32_t code, size_t count = 1);
    std::vector<int32_t> codes();

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<int32_t> codes_;
    tidelink::service::ThreadHandle thread_;
};

// One listener: a RegistrarCb server on the unix socket of a callback record.
struct ListenerCall {
    std::string method;
    std::string explorerId;
    std::string sid;
    std::string uuid;
};

class Listener {
public:
    // Serves on the socket of `callback`; when `serve` is false nothing
    // listens there (a listener whose process is gone).
    explicit Listener(const Description& callback, bool serve = true);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    std::vector<ListenerCall> calls();
    // Waits (at most 10 s) for that many calls.
    bool waitForCalls(size_t count);
    void stop();

    const Description& callback() const { return callback_; }

private:
    class Handler;
    Description callback_;
    std::shared_ptr<Handler> handler_;
    tidelink::service::ThreadHandle thread_;
};

// The test platform with this machine's extended information.
class RegistryPlatform : public orbelletest::TestPlatform {
public:
    using orbelletest::TestPlatform::TestPlatform;
    tidelink::service::ExtendedInfo localExtendedInfo() override;
};

// The stack as far as the registrar goes: platform seam, "main", the
// registrar server and the discovery-callback thread, both running.
class RegistrarStack : public testing::Test {
protected:
    RegistrarStack();
    ~RegistrarStack() override;

    // A new connection to the registrar, as every in-process caller makes it.
    std::unique_ptr<tidelink::service::RegistrarClient> registrar();

    orbelletest::TempFolder folder;
    RegistryPlatform platform{folder.path()};
    std::shared_ptr<RecordingDiscoveryManager> discovery = std::make_shared<RecordingDiscoveryManager>();
    std::unique_ptr<MainThreadStandIn> main = std::make_unique<MainThreadStandIn>();
    std::pair<tidelink::service::ThreadHandle, tidelink::service::ThreadHandle> threads;
    orbelletest::Watchdog watchdog{std::chrono::seconds(60), "registrar test"};
};

// The real registrar for tests of its callers: served on its unix socket
// (with a discovery manager that does nothing) while it lives. Needs the
// platform seam installed first.
class RunningRegistrar {
public:
    RunningRegistrar();
    ~RunningRegistrar();
    RunningRegistrar(const RunningRegistrar&) = delete;
    RunningRegistrar& operator=(const RunningRegistrar&) = delete;

private:
    std::pair<tidelink::service::ThreadHandle, tidelink::service::ThreadHandle> threads_;
};

// Waits (at most 5 s) until a server listens on the unix socket of the
// service: the file appears when it does.
bool waitUntilServed(const Description& service);

Description service(const std::string& sid, int32_t accessLevel = 0, const std::string& name = "");
Device remoteDevice(const std::string& uuid, const std::string& ipv4 = "10.9.0.2", int32_t port = 4000);

} // namespace registrystack
