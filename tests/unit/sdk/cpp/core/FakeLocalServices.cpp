/*
 * In-process fakes for the registrar and the token service, and a server that hosts a processor on
 * the internal transport of a service description. Each fake guards its stored answers with a
 * mutex, because the threaded server calls it on connection threads while the test sets answers.
 * Call counters are atomics, so tests read them without locking. LocalServer builds a threaded
 * server on the transport that TTransportManager gives for the description, runs it on its own
 * thread, and blocks until the server reaches preServe. serveRegistrar and serveTokenService pair
 * each fake with its processor and description.
 */
#include "tests/unit/sdk/cpp/core/FakeLocalServices.h"

#include "sdk/thrift/core/ServiceDescriptions.h"
#include "sdk/cpp/core/TTransportManager.h"
#include "sdk/thrift/core/BaseThriftServer.h"
#include "sdk/thrift/core/LimitedBinaryProtocolFactory.h"
#include "sdk/thrift/core/ServiceDescriptions.h"

#include <thrift/server/TThreadedServer.h>
#include <thrift/transport/TBufferTransports.h>

#include <chrono>
#include <future>
#include <stdexcept>

namespace clientfactorytest {

namespace {

// Fulfils its promise the first time the server says it is about to serve. The exchange turns any
// later preServe call into a no-op, since setting a std::promise twice throws std::future_error.
class ListeningSignal : public apache::thrift::server::TServerEventHandler {
public:
    void preServe() override {
        if (!signalled_.exchange(true)) {
            promise.set_value();
        }
    }
    std::promise<void> promise;

private:
    std::atomic<bool> signalled_{false};
};

} // namespace

using tidelink::service::ConnectionInfo;
using tidelink::service::Description;

void FakeRegistrar::getConnectionInfo(ConnectionInfo& answer, const std::string& uuid) {
    ++connectionInfoCalls;
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = known_.find(uuid);
    // An unknown uuid leaves answer exactly as the caller passed it in.
    if (found != known_.end()) {
        answer = found->second;
    }
}

void FakeRegistrar::getServicesByDevice(std::vector<Description>& answer, const tidelink::service::Device&) {
    ++servicesByDeviceCalls;
    std::lock_guard<std::mutex> lock(mutex_);
    // The device argument is ignored, so every device gets the same list that setLocalServices
    // stored.
    answer = localServices_;
}

void FakeRegistrar::know(const ConnectionInfo& info) {
    std::lock_guard<std::mutex> lock(mutex_);
    known_[info.destination.uuid] = info;
}

void FakeRegistrar::setLocalServices(std::vector<Description> services) {
    std::lock_guard<std::mutex> lock(mutex_);
    localServices_ = std::move(services);
}

void FakeTokenService::getToken(tidelink::service::AuthToken& answer, const Description& service,
                                const tidelink::service::Device& device, bool) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls;
    // Records which service and device asked last, so a test can check what the client sent with
    // its token request.
    lastSid = service.sid;
    lastDevice = device.uuid;
    answer = token_;
}

void FakeTokenService::setToken(const tidelink::service::AuthToken& token) {
    std::lock_guard<std::mutex> lock(mutex_);
    token_ = token;
}

LocalServer::LocalServer(std::shared_ptr<apache::thrift::TProcessor> processor, const Description& service) {
    // The server listens on the same transport the transport manager picks for this description,
    // so clients reach the fake where they would reach the real service.
    auto transport = tidelink::service::TTransportManager().getInternalServerTransport(service);
    auto server = new apache::thrift::server::TThreadedServer(
        std::move(processor), transport, std::make_shared<apache::thrift::transport::TBufferedTransportFactory>(),
        std::make_shared<tidelink::service::LimitedBinaryProtocolFactory>());
    auto listening = std::make_shared<ListeningSignal>();
    // Must be set before the thread starts, or preServe could fire with no handler and the wait
    // below would time out.
    server->setServerEventHandler(listening);
    std::future<void> ready = listening->promise.get_future();
    thread_ = tidelink::service::makeThriftServerThread(server);
    thread_.start();
    // Callers connect right away: wait until the socket listens.
    if (ready.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        throw std::runtime_error("local test server did not start");
    }
}

LocalServer::~LocalServer() {
    // Stops the server and joins its thread, so the thread cannot outlive the fake it calls into.
    tidelink::service::stopThriftServerThread(thread_);
}

std::unique_ptr<LocalServer> serveRegistrar(std::shared_ptr<FakeRegistrar> registrar) {
    // Pairs the fake with the registrar processor and the registrar's own description, so it
    // listens where clients look for the registrar.
    return std::make_unique<LocalServer>(std::make_shared<tidelink::service::RegistrarProcessor>(registrar),
                                         tidelink::service::RegistrarDescription());
}

std::unique_ptr<LocalServer> serveTokenService(std::shared_ptr<FakeTokenService> service) {
    return std::make_unique<LocalServer>(std::make_shared<tidelink::service::AuthDaemonInternalProcessor>(service),
                                         tidelink::service::AuthInternalDescription());
}

} // namespace clientfactorytest
