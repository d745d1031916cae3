// The stack's discovery road as one program, started in the order the
// player client's core uses: reachability, forwarding engine, discovery
// manager and registrar; once the registrar serves, the device manager, the
// external servers and the explorers, which announce this device.
//
// It prints one JSON object per line on stdout: "ready" (ports and uuid)
// and "devices" whenever the set of remote devices with services changes.
// stdin: "quit" ends it. Logs go to stderr.

#include "core/servers/AuthService_server.h"
#include "core/registry/DeviceManagerService.h"
#include "core/discovery/DiscoveryManager.h"
#include "core/messaging/MessageableThread.h"
#include "core/registry/RegistrarService.h"
#include "core/registry/ServiceRouter.h"
#include "core/messaging/SystemMessage.h"
#include "platform/linux/BonjourHelperPlatform.h"
#include "platform/linux/LocalIdentity.h"
#include "platform/linux/NetworkInterfaces.h"
#include "platform/linux/Reachability.h"
#include "platform/linux/WorkingFolder.h"
#include "sdk/cpp/base/Configuration.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/core/ExternalPorts.h"
#include "sdk/cpp/core/StackPlatform.h"
#include "sdk/thrift/core/ServiceDescriptions.h"
#include "sdk/thrift/core/ThreadHandle.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

using namespace tidelink::service;
using tidelink::base::SystemMessage;
using tideplay::getInterfaceNames;
using tideplay::installBonjourHelperPlatform;
using tideplay::myDevice;
using tideplay::myExtendedInfo;
using tideplay::unix_domain_socket_root;
using tideplay::withoutTrailingSlash;

// Serializes writes to stdout so that the core thread's "ready" and "network" lines and the
// watcher thread's "devices" lines never interleave inside one JSON line.
std::mutex outputLock;

// Every event goes through here; std::endl flushes after each line, so a process reading the pipe
// sees each event as soon as it is written.
void emit(const std::string& line) {
    std::lock_guard<std::mutex> guard(outputLock);
    std::cout << line << std::endl;
}

// Answers the stack's platform questions from the Linux helpers on every call: the working folder
// is the unix-domain socket root without its trailing slash, and the device, its uuid and its
// extended info come from myDevice and myExtendedInfo.
class NodePlatform : public StackPlatform {
public:
    std::string workingFolder() override { return withoutTrailingSlash(unix_domain_socket_root()); }
    Device localDevice() override { return myDevice(); }
    std::string localDeviceId() override { return myDevice().uuid; }
    ExtendedInfo localExtendedInfo() override { return myExtendedInfo(); }
    std::vector<std::string> interfaceNames(uint32_t family) override { return getInterfaceNames(family); }
};

// The core's part: reacts to the registrar coming up and to network changes.
class NodeCore : public tidelink::base::MessageableThread, public tideplay::ReachabilityListener {
public:
    // The thread is registered under the name "main", which is the name onNetworkChanged posts to,
    // so network changes are handled on this thread.
    explicit NodeCore(std::shared_ptr<tidelink::service::DiscoveryManager> discovery)
        : MessageableThread("main"), discovery_(std::move(discovery)) {}

    // The engine is created before the registrar starts, so it already exists when a RegistrarUp
    // message is dispatched and registrarUp hands it to the external servers. After the message
    // loop ends, teardown stops discovery first, then the external servers, the engine, the device
    // manager (only if registrarUp started one) and the registrar.
    void run() override {
        tidelink::base::setCurrentThreadName("tpcore");
        engine_ = createAndStartSocketForwardEngine();
        registrar_ = newRegistrar(discovery_);
        registrar_.first.start();
        registrar_.second.start();
        // Dispatches messages on this thread; dispatch returns false only for SystemMessage::Exit,
        // which is what lets run continue to the teardown below.
        processMessages();
        discovery_->stop();
        stopExternalServers(servers_, {"inet"});
        stopSocketForwardEngine(engine_);
        if (!deviceManager_.empty()) {
            stopDeviceManagerServer(deviceManager_);
        }
        stopRegistrar(registrar_);
        // Tells the thread registered as "discovery-callback" to exit; only the second registrar
        // handle is joined afterwards.
        tidelink::base::MessageableThread::postTo("discovery-callback", new SystemMessage(SystemMessage::Exit));
        registrar_.second.join();
        // The router is stopped last, after every component that updates its records has been
        // stopped.
        ServiceRouter::getInstance().stop();
    }

    // Takes ownership of the raw message, so every message is deleted when dispatch returns
    // whatever its kind; messages that are not SystemMessage and unknown codes return true and
    // keep the loop running.
    bool dispatch(tidelink::base::Message* raw) override {
        std::unique_ptr<tidelink::base::Message> message(raw);
        auto* system = dynamic_cast<SystemMessage*>(message.get());
        if (system == nullptr) {
            return true;
        }
        switch (system->getCode()) {
        case SystemMessage::Exit:
            return false;
        case SystemMessage::RegistrarUp:
            registrarUp();
            return true;
        case SystemMessage::NetworkChange:
            // Position 0 carries the NetworkStatus that onNetworkChanged packed into the message.
            networkChanged(system->getPositional<tideplay::NetworkStatus>(0));
            return true;
        default:
            return true;
        }
    }

    // Runs on the reachability thread; posting to "main" moves the work onto the core thread, so
    // networkChanged never runs concurrently with registrarUp.
    void onNetworkChanged(tideplay::NetworkStatus status) override {
        tidelink::base::MessageableThread::postTo("main", new SystemMessage(SystemMessage::NetworkChange, status));
    }

private:
    // Can run more than once: the device manager server is created only the first time, the
    // external servers are created on every call, discovery is started and the device manager
    // service published only while discovery is not running, and "ready" is emitted each time with
    // the current ports.
    void registrarUp() {
        if (deviceManager_.empty()) {
            deviceManager_ = newDeviceManagerServer();
            deviceManager_.start();
        }
        createAndStartExternalServers(servers_, {"inet"}, engine_);
        if (!discovery_->isRunning()) {
            discovery_->startAll();
            discovery_->createService(DeviceManagerDescription());
        }
        emit("{\"event\": \"ready\", \"port\": " + std::to_string(externalPlainPort()) +
             ", \"secure_port\": " + std::to_string(externalSecurePort()) + ", \"uuid\": \"" + myDevice().uuid +
             "\"}");
    }

    // Withdraws the device manager service, refreshes this device's own record in the router and
    // passes the status to discovery. Only on WifiReachable or WanReachable is the service
    // published again and the external servers rebuilt; for any other status the service stays
    // withdrawn until a later reachable change. A failed rebuild is only logged, and the "network"
    // event is emitted either way.
    void networkChanged(tideplay::NetworkStatus status) {
        const DeviceManagerDescription deviceManager;
        discovery_->removeService(deviceManager);
        ServiceRouter::getInstance().updateRecordsWithDevice(myDevice().uuid, myDevice());
        discovery_->onNetworkChanged(status);
        if (status == tideplay::WifiReachable || status == tideplay::WanReachable) {
            discovery_->createService(deviceManager);
            try {
                recreateAndStartExternalServers(servers_, {"inet"}, engine_);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "external servers not recreated: %s\n", e.what());
            }
        }
        // The status is reported as its integer value, not by name.
        emit("{\"event\": \"network\", \"status\": " + std::to_string(static_cast<int>(status)) + "}");
    }

    // Shared with main, which constructs the manager and passes it in.
    std::shared_ptr<tidelink::service::DiscoveryManager> discovery_;
    std::shared_ptr<tidelink::base::SocketForwardEngine> engine_;
    // Both registrar threads are started together in run and stopped together by stopRegistrar.
    std::pair<tidelink::service::ThreadHandle, tidelink::service::ThreadHandle> registrar_;
    // Stays empty until the first registrarUp, which is how run knows whether there is a device
    // manager to stop.
    tidelink::service::ThreadHandle deviceManager_;
    // Filled for the "inet" channel by registrarUp and rebuilt by networkChanged.
    ExternalServerList servers_;
};

// Reports the remote devices that have services, by uuid, when they change.
void watchDevices(const std::atomic<bool>& stopping) {
    // Starts empty, so the first pass always emits, even an empty list. Collecting into a std::set
    // sorts and deduplicates the uuids: devices b, a, b give ["a", "b"], and the line is emitted
    // again only when that text changes. Polls every 100 ms until stopping is set.
    std::string last;
    while (!stopping.load()) {
        std::vector<ServiceRouter::ServiceAndDevice> records;
        std::vector<Device> devices;
        ServiceRouter::getInstance().getRemoteDevices(devices);
        std::set<std::string> uuids;
        for (const Device& device : devices) {
            uuids.insert(device.uuid);
        }
        std::string line = "{\"event\": \"devices\", \"uuids\": [";
        for (auto it = uuids.begin(); it != uuids.end(); ++it) {
            // The first uuid gets no leading comma.
            line += (it == uuids.begin() ? "\"" : ", \"") + *it + "\"";
        }
        line += "]}";
        if (line != last) {
            emit(line);
            last = line;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace

int main() {
    // What the player adaptor hands the stack: who this device is, cloud off.
    tidelink::base::Configuration& settings = tidelink::base::Configuration::getInstance();
    // Settings are in place before any stack object is created below.
    settings.set("device-name", "Discovery Test Phone");
    settings.set("zove-device-type", "DISCOVERYTESTCLIENT");
    settings.set("enable-cloud", "no");
    // The platform and the Bonjour helper are installed before the DiscoveryManager is
    // constructed.
    installStackPlatform(new NodePlatform);
    installBonjourHelperPlatform();

    auto discovery = std::make_shared<tidelink::service::DiscoveryManager>();
    auto core = std::make_shared<NodeCore>(discovery);

    // create can return null; then no listener is added, no thread runs and the core never
    // receives network changes.
    std::shared_ptr<tideplay::Reachability> reachability = tideplay::Reachability::create();
    tidelink::service::ThreadHandle reachabilityThread;
    if (reachability) {
        // The listener is registered before the reachability thread starts.
        tideplay::Reachability::addListener(core.get());
        reachabilityThread = tidelink::service::ThreadHandle(reachability);
        reachabilityThread.start();
    }

    tidelink::service::ThreadHandle coreThread(core);
    coreThread.start();

    std::atomic<bool> stopping{false};
    // std::cref passes the flag by reference; std::thread would otherwise copy its arguments, and
    // std::atomic cannot be copied.
    std::thread watcher(watchDevices, std::cref(stopping));

    std::string command;
    // Blocks until a "quit" line or end of input; every other line is ignored.
    while (std::getline(std::cin, command) && command != "quit") {
    }

    // Reachability is stopped and joined first, so no NetworkChange is posted after the core has
    // stopped. The watcher is stopped last, so "devices" lines can appear until then, and
    // "stopped" is emitted only after every thread has been joined.
    if (reachability) {
        reachability->stopMonitoring();
        reachabilityThread.join();
    }
    core->stop();
    coreThread.join();
    stopping.store(true);
    watcher.join();
    emit("{\"event\": \"stopped\"}");
    // Process-wide stack objects are never destroyed; leave without static teardown.
    std::fflush(stdout);
    // std::_Exit runs no atexit handlers or static destructors, and whether it flushes streams is
    // implementation-defined, hence the explicit fflush above.
    std::_Exit(0);
}
