/*
 * Runs a TThreadedServer on its own thread over a unix socket. It wraps the processor with
 * guardProcessor and builds each connection's transport and protocol from the stack's per-message
 * buffered and size-limited binary factories. The constructor blocks until the server's preServe
 * event fulfils a promise; if that takes more than 10 seconds it stops, joins and throws. The
 * destructor stops and joins. LocalConnection is the client side: a socket with receive and send
 * time-outs, an 8192-byte buffered transport and makeBinaryProtocol, opened in its constructor and
 * closed in its destructor.
 */
#include "LocalRpcServer.h"

#include "sdk/thrift/core/GuardedProcessor.h"
#include "sdk/thrift/core/LimitedBinaryProtocolFactory.h"
#include "sdk/thrift/core/PerMessageBufferedTransport.h"

#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TServerSocket.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <unistd.h>

namespace services_test {

namespace {
constexpr int kIoTimeoutMs = 10'000;
constexpr auto kStartTimeout = std::chrono::seconds(10);

class ReadySignal final : public apache::thrift::server::TServerEventHandler {
public:
    std::future<void> ready() { return ready_.get_future(); }
    // std::promise::get_future may be called only once, so a second ready() would throw
    // std::future_error.
    void preServe() override { ready_.set_value(); }

private:
    std::promise<void> ready_;
};
} // namespace

LocalRpcServer::LocalRpcServer(std::shared_ptr<apache::thrift::TProcessor> processor, std::string socketPath) {
    server_ = std::make_shared<apache::thrift::server::TThreadedServer>(
        tidelink::service::guardProcessor(std::move(processor)),
        std::make_shared<apache::thrift::transport::TServerSocket>(socketPath),
        std::make_shared<tidelink::service::PerMessageBufferedTransportFactory>(),
        std::make_shared<tidelink::service::LimitedBinaryProtocolFactory>());
    auto signal = std::make_shared<ReadySignal>();
    auto ready = signal->ready();
    server_->setServerEventHandler(signal);
    thread_ = std::thread([server = server_] { server->serve(); });
    // On time-out the thread must be stopped and joined before throwing. A constructor that throws
    // leaves thread_ joinable, and its destructor would then call std::terminate.
    if (ready.wait_for(kStartTimeout) != std::future_status::ready) {
        server_->stop();
        thread_.join();
        throw std::runtime_error("server did not start on " + socketPath);
    }
}

LocalRpcServer::~LocalRpcServer() {
    server_->stop();
    thread_.join();
}

LocalConnection::LocalConnection(const std::string& socketPath)
    : socket(std::make_shared<apache::thrift::transport::TSocket>(socketPath)),
      transport(std::make_shared<apache::thrift::transport::TBufferedTransport>(socket, 8192)),
      protocol(tidelink::service::makeBinaryProtocol(transport)) {
    socket->setRecvTimeout(kIoTimeoutMs);
    socket->setSendTimeout(kIoTimeoutMs);
    transport->open();
}

LocalConnection::~LocalConnection() {
    try {
        transport->close();
    } catch (const std::exception&) {
        // Already gone: the peer ended the connection.
    }
}

} // namespace services_test
