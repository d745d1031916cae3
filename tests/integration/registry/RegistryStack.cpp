#include "tests/integration/registry/RegistryStack.h"
#include "support/TestRecords.h"
#include "support/UnixSocketListening.h"

#include "core/messaging/SystemMessage.h"
#include "sdk/cpp/core/ClientFactory.h"
#include "sdk/cpp/core/TTransportManager.h"
#include "sdk/thrift/core/BaseThriftServer.h"
#include "sdk/thrift/core/LimitedBinaryProtocolFactory.h"
#include "sdk/thrift/core/PerMessageBufferedTransport.h"
#include "sdk/thrift/core/ServiceDescriptions.h"

#include <thrift/server/TThreadedServer.h>

#include <unistd.h>

namespace registrystack {

using tidelink::base::Message;
using tidelink::base::SystemMessage;
using tidelink::service::ServiceRouter;

// Registrar threads append here while the test reads calls() or clears from its own thread, so
// every access to calls_ takes the same mutex.
void RecordingDiscoveryManager::note(const std::string& call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
}

void RecordingDiscoveryManager::initialize() { note("initialize"); }
void RecordingDiscoveryManager::createService(const Description& service) { note("create:" + service.sid); }
void RecordingDiscoveryManager::removeService(const Description& service) { note("remove:" + service.sid); }
void RecordingDiscoveryManager::search(const Description& filter) { note("search:" + filter.sid); }
void RecordingDiscoveryManager::cancelSearch(const Description& filter) { note("cancel:" + filter.sid); }

// Appends to the caller's vector rather than replacing it, always in the order Cloud then mDNS;
// the registrar test expects exactly this pair.
void RecordingDiscoveryManager::getAvailableExplorers(std::vector<std::string>& out) {
    out.push_back("Cloud");
    out.push_back("mDNS");
}

std::vector<std::string> RecordingDiscoveryManager::calls() {
    std::lock_guard lock(mutex_);
    return calls_;
}

void RecordingDiscoveryManager::clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

// The shared_ptr has a no-op deleter, so the thread handle never deletes this object when it lets
// go of it; the message loop starts as soon as the object is built.
MainThreadStandIn::MainThreadStandIn() : MessageableThread("main") {
    thread_ = tidelink::service::ThreadHandle(std::shared_ptr<MainThreadStandIn>(this, [](MainThreadStandIn*) {}));
    thread_.start();
}

// Stop comes before join so the join does not wait on a loop that is still running; the join keeps
// the loop from outliving the object's members.
MainThreadStandIn::~MainThreadStandIn() {
    stop();
    thread_.join();
}

void MainThreadStandIn::run() { processMessages(); }

// The unique_ptr takes the message and deletes it on every return path. An Exit system message
// returns false without being recorded. Any other ExtensibleMessage has its code stored and wakes
// waitFor.
bool MainThreadStandIn::dispatch(Message* message) {
    std::unique_ptr<Message> owned(message);
    auto* system = dynamic_cast<SystemMessage*>(owned.get());
    if (system && system->getCode() == SystemMessage::Exit) {
        return false;
    }
    if (auto* coded = dynamic_cast<tidelink::base::ExtensibleMessage*>(owned.get())) {
        std::lock_guard lock(mutex_);
        codes_.push_back(coded->getCode());
        arrived_.notify_all();
    }
    return true;
}

// Returns true once the code has arrived at least count times. After 10 seconds without that, it
// returns false, so a missing message fails the test instead of hanging it.
bool MainThreadStandIn::waitFor(int32_t code, size_t count) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(10), [&] {
        return static_cast<size_t>(std::count(codes_.begin(), codes_.end(), code)) >= count;
    });
}

std::vector<int32_t> MainThreadStandIn::codes() {
    std::lock_guard lock(mutex_);
    return codes_;
}

// Each callback is stored as a four-field call: kind, explorer id, sid and device uuid. The search
// and discovery completions leave the last two empty.
class Listener::Handler : public tidelink::service::RegistrarCbIf {
public:
    void serviceAdded(const Device& device, const Description& description, const std::string& explorerId) override {
        note({"serviceAdded", explorerId, description.sid, device.uuid});
    }
    void serviceRemoved(const Device& device, const Description& description,
                        const std::string& explorerId) override {
        note({"serviceRemoved", explorerId, description.sid, device.uuid});
    }
    void searchComplete(const std::string& explorerId) override { note({"searchComplete", explorerId, "", ""}); }
    void discoveryComplete(const std::string& explorerId) override {
        note({"discoveryComplete", explorerId, "", ""});
    }

    void note(ListenerCall call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
        arrived.notify_all();
    }

    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<ListenerCall> calls;
};

// With serve false, no server is started, but the handler still exists, so calls() returns an
// empty list. With serve true, the constructor returns only after the callback's socket listens or
// the wait gives up.
Listener::Listener(const Description& callback, bool serve)
    : callback_(callback), handler_(std::make_shared<Handler>()) {
    if (!serve) {
        return;
    }
    auto transport = tidelink::service::TTransportManager().getInternalServerTransport(callback);
    auto* server = new apache::thrift::server::TThreadedServer(
        std::make_shared<tidelink::service::RegistrarCbProcessor>(handler_), transport,
        std::make_shared<tidelink::service::PerMessageBufferedTransportFactory>(),
        std::make_shared<tidelink::service::LimitedBinaryProtocolFactory>());
    thread_ = tidelink::service::makeThriftServerThread(server);
    thread_.start();
    EXPECT_TRUE(waitUntilServed(callback));
}

Listener::~Listener() { stop(); }

// The guard makes stop idempotent. An explicit stop followed by the destructor stops the server
// thread only once, and a listener that never served does nothing.
void Listener::stop() {
    if (!thread_.empty() && !thread_.joined()) {
        tidelink::service::stopThriftServerThread(thread_);
    }
}

std::vector<ListenerCall> Listener::calls() {
    std::lock_guard lock(handler_->mutex);
    return handler_->calls;
}

// Waits up to 10 seconds for at least count calls in total, of any kind.
bool Listener::waitForCalls(size_t count) {
    std::unique_lock lock(handler_->mutex);
    return handler_->arrived.wait_for(lock, std::chrono::seconds(10),
                                      [&] { return handler_->calls.size() >= count; });
}

tidelink::service::ExtendedInfo RegistryPlatform::localExtendedInfo() {
    tidelink::service::ExtendedInfo info;
    info.manufacturer = "unknown";
    info.model = "desktop";
    info.OSMajor = "12";
    return info;
}

RegistrarStack::RegistrarStack() {
    {
        std::lock_guard lock(platform.mutex);
        platform.device.uuid = "PHONE0000000000000000000000000001";
        platform.device.__set_routes({{"inet", registrystack::remoteDevice("x", "127.0.0.1", 16000).routes["inet"]}});
    }
    std::vector<ServiceRouter::ServiceAndDevice> leftOver;
    ServiceRouter::getInstance().getServiceRecords(leftOver, ServiceRouter::AllRecords);
    threads = tidelink::service::newRegistrar(discovery);
    threads.first.start();
    threads.second.start();
    EXPECT_TRUE(main->waitFor(SystemMessage::RegistrarUp)) << "the registrar never came up";
}

// The registrar is stopped first, then Exit is posted to the discovery-callback thread, and then
// the second thread is joined. The join therefore waits on a thread that has been told to end.
RegistrarStack::~RegistrarStack() {
    tidelink::service::stopRegistrar(threads);
    tidelink::base::MessageableThread::postTo("discovery-callback", new SystemMessage(SystemMessage::Exit));
    threads.second.join();
    std::vector<ServiceRouter::ServiceAndDevice> leftOver;
    ServiceRouter::getInstance().getServiceRecords(leftOver, ServiceRouter::AllRecords);
}

// Each call builds a new client, and so a new connection, matching how the stack's callers make
// one connection per call.
std::unique_ptr<tidelink::service::RegistrarClient> RegistrarStack::registrar() {
    return tidelink::service::ClientFactory::getRegistrarClient(tidelink::service::RegistrarDescription(), {});
}

RunningRegistrar::RunningRegistrar() {
    std::vector<ServiceRouter::ServiceAndDevice> leftOver;
    ServiceRouter::getInstance().getServiceRecords(leftOver, ServiceRouter::AllRecords);
    threads_ = tidelink::service::newRegistrar(std::make_shared<RecordingDiscoveryManager>());
    threads_.first.start();
    threads_.second.start();
    EXPECT_TRUE(waitUntilServed(tidelink::service::RegistrarDescription())) << "the registrar never came up";
}

RunningRegistrar::~RunningRegistrar() {
    tidelink::service::stopRegistrar(threads_);
    tidelink::base::MessageableThread::postTo("discovery-callback", new SystemMessage(SystemMessage::Exit));
    threads_.second.join();
    std::vector<ServiceRouter::ServiceAndDevice> leftOver;
    ServiceRouter::getInstance().getServiceRecords(leftOver, ServiceRouter::AllRecords);
}

// Polls up to 500 times at 10 ms apart, which gives up after about five seconds if the socket
// never listens.
bool waitUntilServed(const Description& service) {
    const std::string path =
        tidelink::service::TTransportManager().defaultEndpoint("unx", service).getLocalEndpoint().path;
    for (int i = 0; i < 500; ++i) {
        if (orbelletest::isUnixSocketListening(path)) {
            return true;
        }
        usleep(10000);
    }
    return false;
}

// Version is always 1. The defaults for accessLevel and name come from the header.
Description service(const std::string& sid, int32_t accessLevel, const std::string& name) {
    Description d;
    d.sid = sid;
    d.friendlyName = name;
    d.accessLevel = accessLevel;
    d.version = 1;
    return d;
}

// The inet route takes port and port + 1. For example, port 16000 gives 16000 and 16001. The
// friendly name is "Device " followed by the uuid.
Device remoteDevice(const std::string& uuid, const std::string& ipv4, int32_t port) {
    Device d;
    d.uuid = uuid;
    d.friendlyName = "Device " + uuid;
    d.__set_routes({{"inet", orbelletest::inetRoute(ipv4, port, port + 1)}});
    return d;
}

} // namespace registrystack
