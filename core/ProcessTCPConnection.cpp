#include "core/ProcessTCPConnection.h"

#include "core/ServiceRouter.h"
#include "core/SocketForwardEngine.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/sslUtil.h"
#include "sdk/cpp/core/Endpoint.h"
#include "sdk/cpp/core/WLocalSocketFactory.h"

#include <thrift/concurrency/FunctionRunner.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>

#include <sys/socket.h>

namespace {
constexpr char kLogTag[] = "tcp-connection-server";

using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransportException;
using tidelink::base::InternalException;
using tidelink::base::hashForLog;
} // namespace

namespace tidelink::service {

ProcessTCPConnection::ProcessTCPConnection(bool secure, std::shared_ptr<WTransportFactoryIf> transportFactory,
                                           std::shared_ptr<tidelink::base::SocketForwardEngine> engine, int32_t port)
    : ProcessTCPConnection(secure, std::move(transportFactory), std::move(engine), port, Limits()) {}

ProcessTCPConnection::ProcessTCPConnection(bool secure, std::shared_ptr<WTransportFactoryIf> transportFactory,
                                           std::shared_ptr<tidelink::base::SocketForwardEngine> engine, int32_t port,
                                           Limits limits)
    : ProcessConnection(secure, std::move(transportFactory)),
      socketForwardEngine_(std::move(engine)),
      port_(port),
      limits_(limits) {
    if (!socketForwardEngine_) {
        throw InternalException("socketForwardEngine");
    }
}

ProcessTCPConnection::~ProcessTCPConnection() {
    stop();
    cutOffHandshakes();
}

void ProcessTCPConnection::run() {
    tidelink::base::setCurrentThreadName(secure_ ? "tcp-connection-server_secure"
                                                 : "tcp-connection-server_nonsecure");
    while (!stopped_.load()) {
        std::deque<std::shared_ptr<TTransport>> batch;
        {
            std::unique_lock<std::mutex> lock(monitor_);
            wakeUp_.wait(lock, [this] { return stopped_.load() || !queue_.empty(); });
            if (stopped_.load()) {
                break;
            }
            batch.swap(queue_);
        }
        for (auto& client : batch) {
            TPLOGI("Running handshake on port : %u", static_cast<unsigned>(port_));
            startHandshake(std::move(client));
        }
    }
    cutOffHandshakes();
}

void ProcessTCPConnection::stop() {
    if (stopped_.exchange(true)) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(monitor_);
    }
    wakeUp_.notify_all();
}

void ProcessTCPConnection::addConnection(std::shared_ptr<TTransport> client) {
    {
        std::lock_guard<std::mutex> lock(monitor_);
        queue_.push_back(std::move(client));
    }
    wakeUp_.notify_all();
}

void ProcessTCPConnection::startHandshake(std::shared_ptr<TTransport> client) {
    reapFinished();
    {
        std::lock_guard<std::mutex> lock(handshakesMutex_);
        if (handshakes_.size() >= limits_.maxHandshakes) {
            TPLOGW("%zu handshakes in progress; closing client from %s", handshakes_.size(),
                   hashForLog(getClientDescription(client)).c_str());
            closeQuietly(client);
            return;
        }
    }
    if (auto socket = std::dynamic_pointer_cast<TSocket>(client)) {
        // The handshake must end in bounded time; once bridged the socket
        // is non-blocking and these no longer matter.
        socket->setRecvTimeout(limits_.handshakeTimeoutMs);
        socket->setSendTimeout(limits_.handshakeTimeoutMs);
    }
    auto handshake = std::make_shared<Handshake>();
    handshake->client = client;
    Handshake* entry = handshake.get();
    handshake->thread = tidelink::service::ThreadHandle(apache::thrift::concurrency::FunctionRunner::create([this, entry] {
        std::shared_ptr<TTransport> own;
        {
            std::lock_guard<std::mutex> lock(handshakesMutex_);
            own = entry->client;
        }
        run_handshake(own);
        std::lock_guard<std::mutex> lock(handshakesMutex_);
        entry->client.reset();
        entry->done = true;
    }));
    {
        std::lock_guard<std::mutex> lock(handshakesMutex_);
        handshakes_.push_back(handshake);
    }
    handshake->thread.start();
}

void ProcessTCPConnection::reapFinished() {
    std::list<std::shared_ptr<Handshake>> finished;
    {
        std::lock_guard<std::mutex> lock(handshakesMutex_);
        for (auto it = handshakes_.begin(); it != handshakes_.end();) {
            if ((*it)->done) {
                finished.push_back(*it);
                it = handshakes_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& handshake : finished) {
        handshake->thread.join();
    }
}

void ProcessTCPConnection::cutOffHandshakes() {
    std::list<std::shared_ptr<Handshake>> running;
    {
        std::lock_guard<std::mutex> lock(handshakesMutex_);
        cuttingOff_ = true;
        for (auto& handshake : handshakes_) {
            if (!handshake->done && !handshake->bridging && handshake->client) {
                // Wakes a read or write that waits on the peer; the
                // handshake then fails and closes the client itself.
                int fd = tidelink::base::SocketForwardEngine::descriptorOf(handshake->client);
                if (fd >= 0) {
                    ::shutdown(fd, SHUT_RDWR);
                }
            }
        }
        running.swap(handshakes_);
    }
    for (auto& handshake : running) {
        handshake->thread.join();
    }
}

bool ProcessTCPConnection::claimForBridging(const std::shared_ptr<TTransport>& client) {
    std::lock_guard<std::mutex> lock(handshakesMutex_);
    if (cuttingOff_) {
        return false;
    }
    for (auto& handshake : handshakes_) {
        if (handshake->client == client) {
            handshake->bridging = true;
        }
    }
    return true;
}

void ProcessTCPConnection::bridgeClient(const Description& service, std::shared_ptr<TTransport> client,
                                        const std::string& rlabel) {
    LocalEndpoint endpoint = ServiceRouter::getInstance().getLocalAddress(service);
    TPLOGD("Bridge client=[%s] to %s", getClientDescription(client).c_str(), endpoint.str().c_str());
    WLocalSocketFactory factory;
    std::shared_ptr<TTransport> local = factory.getTransport(Endpoint(endpoint));
    local->open();
    if (!claimForBridging(client)) {
        throw TTransportException(TTransportException::INTERRUPTED, "the server is stopping");
    }
    socketForwardEngine_->addTransportPair(client, local, rlabel, service.sid);
}

std::string ProcessTCPConnection::getClientDescription(const std::shared_ptr<TTransport>& client) {
    auto socket = std::dynamic_pointer_cast<TSocket>(client);
    return socket ? socket->getPeerAddress() : "<None>";
}

} // namespace tidelink::service
