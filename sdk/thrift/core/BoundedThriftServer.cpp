#include "sdk/thrift/core/BoundedThriftServer.h"

#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/sslUtil.h"

#include <thrift/concurrency/FunctionRunner.h>
#include <thrift/transport/TServerTransport.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>
#include <thrift/transport/TVirtualTransport.h>

#include <chrono>
#include <poll.h>
#include <sys/socket.h>

using tidelink::base::hashForLog;

namespace {
constexpr char kLogTag[] = "bounded-server";

using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;

// A request's reads share one deadline: each read may wait only for what is
// left of it. Waits poll the descriptor itself, so the deadline holds
// whatever the socket would otherwise wait for.
class RequestDeadlineTransport final
    : public apache::thrift::transport::TVirtualTransport<RequestDeadlineTransport> {
public:
    RequestDeadlineTransport(std::shared_ptr<TSocket> socket, int deadlineMs)
        : TVirtualTransport(socket->getConfiguration()), socket_(std::move(socket)), deadlineMs_(deadlineMs) {
        restart();
    }

    void restart() { deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs_); }

    bool isOpen() const override { return socket_->isOpen(); }
    bool peek() override {
        waitReadable();
        uint8_t byte = 0;
        return ::recv(socket_->getSocketFD(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) != 0;
    }
    void open() override { socket_->open(); }
    void close() override { socket_->close(); }
    uint32_t read(uint8_t* buffer, uint32_t length) {
        waitReadable();
        return socket_->read(buffer, length);
    }
    void write(const uint8_t* buffer, uint32_t length) { socket_->write(buffer, length); }
    void flush() override { socket_->flush(); }
    const std::string getOrigin() const override { return socket_->getOrigin(); }

private:
    void waitReadable() {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline_ - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                throw TTransportException(TTransportException::TIMED_OUT, "request deadline passed");
            }
            pollfd wait{socket_->getSocketFD(), POLLIN, 0};
            const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
            if (ready > 0) {
                return;
            }
            if (ready < 0 && errno != EINTR) {
                throw TTransportException(TTransportException::UNKNOWN, "poll", errno);
            }
        }
    }

    std::shared_ptr<TSocket> socket_;
    int deadlineMs_;
    std::chrono::steady_clock::time_point deadline_;
};

void closeQuietly(const std::shared_ptr<TTransport>& transport) {
    try {
        transport->close();
    } catch (const std::exception&) {
        // Already broken: nothing is left to release.
    }
}

} // namespace

namespace tidelink::service {

BoundedThriftServer::BoundedThriftServer(
    const std::shared_ptr<apache::thrift::TProcessor>& processor,
    const std::shared_ptr<apache::thrift::transport::TServerTransport>& serverTransport,
    const std::shared_ptr<apache::thrift::transport::TTransportFactory>& transportFactory,
    const std::shared_ptr<apache::thrift::protocol::TProtocolFactory>& protocolFactory, Limits limits,
    PeerOf peerOf)
    : TServer(processor, serverTransport, transportFactory, protocolFactory),
      limits_(limits),
      peerOf_(std::move(peerOf)) {}

BoundedThriftServer::BoundedThriftServer(
    const std::shared_ptr<apache::thrift::TProcessorFactory>& processorFactory,
    const std::shared_ptr<apache::thrift::transport::TServerTransport>& serverTransport,
    const std::shared_ptr<apache::thrift::transport::TTransportFactory>& transportFactory,
    const std::shared_ptr<apache::thrift::protocol::TProtocolFactory>& protocolFactory, Limits limits,
    PeerOf peerOf)
    : TServer(processorFactory, serverTransport, transportFactory, protocolFactory),
      limits_(limits),
      peerOf_(std::move(peerOf)) {}

BoundedThriftServer::~BoundedThriftServer() = default;

void BoundedThriftServer::serve() {
    serverTransport_->listen();
    if (eventHandler_) {
        eventHandler_->preServe();
    }
    for (size_t i = 0; i < limits_.workers; ++i) {
        workers_.emplace_back(apache::thrift::concurrency::FunctionRunner::create([this] { work(); }));
        workers_.back().start();
    }
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return stopped_ || waiting_.size() + serving_.size() < limits_.workers; });
            if (stopped_) {
                break;
            }
        }
        std::shared_ptr<TTransport> client;
        try {
            client = serverTransport_->accept();
        } catch (const TTransportException&) {
            // Interrupted by stop(), or one failed accept: the loop decides.
            continue;
        }
        auto connection = std::make_shared<Connection>();
        connection->client = client;
        connection->peer = peerOf_ ? peerOf_(client) : std::string();
        if (auto socket = std::dynamic_pointer_cast<TSocket>(client)) {
            connection->fd = socket->getSocketFD();
        }
        bool admitted = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            admitted = !stopped_ && mayServe(connection->peer);
            if (admitted) {
                waiting_.push_back(connection);
            }
        }
        if (!admitted) {
            if (!connection->peer.empty()) {
                TPLOGW("%zu connections from %s already; closing its new one", limits_.connectionsPerPeer,
                       hashForLog(connection->peer).c_str());
            }
            closeQuietly(client);
            continue;
        }
        changed_.notify_all();
    }
    std::list<std::shared_ptr<Connection>> unserved;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& connection : serving_) {
            if (!connection->closed && connection->fd >= 0) {
                // Wakes its worker's wait; the worker then closes it.
                ::shutdown(connection->fd, SHUT_RDWR);
            }
        }
        unserved.swap(waiting_);
    }
    changed_.notify_all();
    for (auto& connection : unserved) {
        closeQuietly(connection->client);
    }
    for (auto& worker : workers_) {
        worker.join();
    }
    workers_.clear();
}

void BoundedThriftServer::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
    serverTransport_->interrupt();
}

bool BoundedThriftServer::mayServe(const std::string& peer) const {
    if (peer.empty()) {
        return true;
    }
    size_t fromPeer = 0;
    for (const auto* list : {&waiting_, &serving_}) {
        for (const auto& connection : *list) {
            fromPeer += connection->peer == peer ? 1 : 0;
        }
    }
    return fromPeer < limits_.connectionsPerPeer;
}

void BoundedThriftServer::work() {
    for (;;) {
        std::shared_ptr<Connection> connection;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return stopped_ || !waiting_.empty(); });
            if (stopped_ || waiting_.empty()) {
                return;
            }
            connection = waiting_.front();
            waiting_.pop_front();
            serving_.push_back(connection);
        }
        serveConnection(connection);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            serving_.remove(connection);
        }
        changed_.notify_all();
    }
}

void BoundedThriftServer::serveConnection(const std::shared_ptr<Connection>& connection) {
    std::shared_ptr<apache::thrift::protocol::TProtocol> inputProtocol;
    std::shared_ptr<apache::thrift::protocol::TProtocol> outputProtocol;
    void* context = nullptr;
    try {
        std::shared_ptr<TTransport> raw = connection->client;
        std::shared_ptr<RequestDeadlineTransport> timed;
        if (auto socket = std::dynamic_pointer_cast<TSocket>(connection->client)) {
            socket->setSendTimeout(limits_.requestDeadlineMs);
            timed = std::make_shared<RequestDeadlineTransport>(socket, limits_.requestDeadlineMs);
            raw = timed;
        }
        auto input = inputTransportFactory_->getTransport(raw);
        auto output = outputTransportFactory_->getTransport(raw);
        inputProtocol = inputProtocolFactory_->getProtocol(input);
        outputProtocol = outputProtocolFactory_->getProtocol(output);
        auto processor = getProcessor(inputProtocol, outputProtocol, connection->client);
        if (eventHandler_) {
            context = eventHandler_->createContext(inputProtocol, outputProtocol);
        }
        for (;;) {
            if (timed) {
                timed->restart();
            }
            if (!input->peek()) {
                break;
            }
            if (eventHandler_) {
                eventHandler_->processContext(context, connection->client);
            }
            if (!processor->process(inputProtocol, outputProtocol, context)) {
                break;
            }
        }
    } catch (const TTransportException&) {
        // The caller left, was too slow, or the server stops.
    } catch (const std::exception& error) {
        TPLOGI("connection ended: %s", error.what());
    }
    if (eventHandler_ && inputProtocol) {
        eventHandler_->deleteContext(context, inputProtocol, outputProtocol);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connection->closed = true;
    }
    closeQuietly(connection->client);
}

} // namespace tidelink::service
