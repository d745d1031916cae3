/*
 * Tests running Thrift servers on their own threads through ThreadHandle and
 * stopThriftServerThread, and tests the connection threads of ConnectionThreadServer.
 * EmptyReplyProcessor answers any call with an empty reply carrying the call's name and sequence,
 * and Client sends an empty call and returns the name of the reply. A ListeningSignal event
 * handler lets a test wait for preServe before it connects. Each server listens on a Unix socket
 * path inside a temporary folder, which SetUp requires to have mode 0700. The LogCapture member
 * lets a test count matching log lines, and ContextCount checks that every connection's context is
 * both created and deleted.
 */
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/Watchdog.h"

#include "sdk/cpp/base/Exception.h"
#include "sdk/thrift/core/BaseThriftServer.h"
#include "sdk/thrift/core/ConnectionThreadServer.h"

#include <gtest/gtest.h>

#include <thrift/TProcessor.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/server/TSimpleServer.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using apache::thrift::TProcessor;
using apache::thrift::protocol::T_CALL;
using apache::thrift::protocol::T_REPLY;
using apache::thrift::protocol::T_STRUCT;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TBinaryProtocolFactory;
using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocol;
using apache::thrift::server::TServerEventHandler;
using apache::thrift::server::TSimpleServer;
using apache::thrift::transport::TBufferedTransport;
using apache::thrift::transport::TBufferedTransportFactory;
using apache::thrift::transport::TServerSocket;
using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransportException;
using tidelink::service::makeThriftServerThread;
using tidelink::service::makeThriftServerThreads;
using tidelink::service::stopThriftServer;
using tidelink::service::stopThriftServerThread;
using tidelink::service::ThreadHandle;
using orbelletest::LogCapture;
using orbelletest::Watchdog;
using tidelink::service::ConnectionThreadServer;
using tidelink::base::InternalException;

namespace {

// Answers every call with an empty reply under the call's name.
class EmptyReplyProcessor : public TProcessor {
public:
    // Skips the argument struct whatever it holds, then writes the reply. readEnd, writeEnd and
    // flush close each message on the buffered transport and send it. Returning true keeps the
    // connection open for further calls.
    bool process(std::shared_ptr<TProtocol> in, std::shared_ptr<TProtocol> out, void*) override {
        std::string name;
        TMessageType type;
        int32_t sequence = 0;
        in->readMessageBegin(name, type, sequence);
        in->skip(T_STRUCT);
        in->readMessageEnd();
        in->getTransport()->readEnd();
        out->writeMessageBegin(name, T_REPLY, sequence);
        out->writeStructBegin("reply");
        out->writeFieldStop();
        out->writeStructEnd();
        out->writeMessageEnd();
        out->getTransport()->writeEnd();
        out->getTransport()->flush();
        return true;
    }
};

// preServe sets the promise once, when the serve loop is about to accept. waitUntilListening takes
// the promise's only future, so it may be called just once per signal.
class ListeningSignal : public TServerEventHandler {
public:
    void preServe() override { listening_.set_value(); }
    void waitUntilListening() { listening_.get_future().wait(); }

private:
    std::promise<void> listening_;
};

// A simple server that tells when its serve loop has returned.
class ObservedServer : public TSimpleServer {
public:
    // The event handler is registered here, so the listening signal is in place before serve can
    // run.
    explicit ObservedServer(const std::string& path)
        : TSimpleServer(std::make_shared<EmptyReplyProcessor>(), std::make_shared<TServerSocket>(path),
                        std::make_shared<TBufferedTransportFactory>(), std::make_shared<TBinaryProtocolFactory>()),
          signal(std::make_shared<ListeningSignal>()) {
        setServerEventHandler(signal);
    }
    // serveEnded turns true only when TSimpleServer::serve returns normally; an exception from
    // serve leaves it false.
    void serve() override {
        TSimpleServer::serve();
        serveEnded = true;
    }
    std::shared_ptr<ListeningSignal> signal;
    std::atomic<bool> serveEnded{false};
};

// Counts the contexts a server makes and drops, one pair per connection.
class ContextCount : public ListeningSignal {
public:
    // Returns no context; the two counters only show that each created context is later deleted.
    void* createContext(std::shared_ptr<TProtocol>, std::shared_ptr<TProtocol>) override {
        ++created;
        return nullptr;
    }
    void deleteContext(void*, std::shared_ptr<TProtocol>, std::shared_ptr<TProtocol>) override { ++deleted; }
    std::atomic<int> created{0};
    std::atomic<int> deleted{0};
};

struct Client {
    explicit Client(const std::string& path)
        : transport(std::make_shared<TBufferedTransport>(std::make_shared<TSocket>(path))), protocol(transport) {
        transport->open();
    }

    // Sends an empty argument struct and flushes it through the buffered transport, then reads the
    // reply head and skips its body. The returned name lets the test match the reply to this call.
    std::string call(const std::string& method) {
        protocol.writeMessageBegin(method, T_CALL, 0);
        protocol.writeStructBegin("args");
        protocol.writeFieldStop();
        protocol.writeStructEnd();
        protocol.writeMessageEnd();
        transport->writeEnd();
        transport->flush();
        std::string name;
        TMessageType type;
        int32_t sequence = -1;
        protocol.readMessageBegin(name, type, sequence);
        protocol.skip(T_STRUCT);
        protocol.readMessageEnd();
        transport->readEnd();
        EXPECT_EQ(type, T_REPLY);
        return name;
    }

    std::shared_ptr<TBufferedTransport> transport;
    TBinaryProtocol protocol;
};

class BaseThriftServerTest : public ::testing::Test {
protected:
    // The folder must be private before any socket is placed in it.
    void SetUp() override {
        folder_ = temp_.path();
        struct stat info {};
        ASSERT_EQ(stat(folder_.c_str(), &info), 0);
        ASSERT_EQ(info.st_mode & 0777, 0700u);
    }

    std::string socketPath(const char* name) const { return (folder_ / name).string(); }

    Watchdog watchdog_{std::chrono::seconds(60)};
    LogCapture log_{LogCapture::Levels::Unchanged};
    orbelletest::TempFolder temp_;
    std::filesystem::path folder_;
};

} // namespace

TEST_F(BaseThriftServerTest, ServesUntilStoppedEvenWithAPeerStillConnected) {
    const std::string path = socketPath("simple.sock");
    auto* server = new ObservedServer(path);
    ThreadHandle thread = makeThriftServerThread(server);
    EXPECT_FALSE(thread.started());
    thread.start();
    // Waiting for the listening signal makes sure the socket is bound before the client connects.
    server->signal->waitUntilListening();

    // A simple server serves one connection at a time; this one stays open.
    Client connected(path);
    EXPECT_EQ(connected.call("ping"), "ping");
    EXPECT_EQ(connected.call("again"), "again");

    // The client is still connected here, so the stop must end a serve loop that is busy with that
    // peer. Afterwards the path accepts no new connection.
    stopThriftServerThread(thread);
    EXPECT_TRUE(server->serveEnded.load());
    EXPECT_TRUE(thread.joined());
    EXPECT_THROW(Client{path}, TTransportException);
}

TEST_F(BaseThriftServerTest, AStopRightAfterTheStartIsNotLost) {
    // Twenty rounds of stopping without waiting for the listening signal, so the stop can arrive
    // before or during the start of the serve loop.
    for (int round = 0; round < 20; ++round) {
        auto* server = new ObservedServer(socketPath("early.sock"));
        ThreadHandle thread = makeThriftServerThread(server);
        thread.start();
        stopThriftServerThread(thread);
        ASSERT_TRUE(server->serveEnded.load()) << "round " << round;
        // Removing the socket file lets the next round bind the same path.
        std::filesystem::remove(socketPath("early.sock"));
    }
}

TEST_F(BaseThriftServerTest, TwoServersRunOnTwoThreads) {
    auto first = std::make_shared<ObservedServer>(socketPath("first.sock"));
    auto second = std::make_shared<ObservedServer>(socketPath("second.sock"));
    auto threads = makeThriftServerThreads(first, second);
    // One reference is held here and one by the returned pair of threads.
    EXPECT_EQ(first.use_count(), 2);
    threads.first.start();
    threads.second.start();
    first->signal->waitUntilListening();
    second->signal->waitUntilListening();
    EXPECT_EQ(Client(socketPath("first.sock")).call("a"), "a");
    EXPECT_EQ(Client(socketPath("second.sock")).call("b"), "b");
    // The servers are stopped in the reverse order of their start.
    stopThriftServerThread(threads.second);
    stopThriftServerThread(threads.first);
    EXPECT_TRUE(first->serveEnded.load());
    EXPECT_TRUE(second->serveEnded.load());
}

TEST_F(BaseThriftServerTest, AServerThatCannotListenEndsItsThreadOnly) {
    // The socket's folder does not exist, so the bind fails inside serve. The thread ends with one
    // logged exception, serveEnded stays false, and the stop still returns.
    auto* server = new ObservedServer(socketPath("missing-folder/x.sock"));
    ThreadHandle thread = makeThriftServerThread(server);
    thread.start();
    stopThriftServerThread(thread);
    EXPECT_FALSE(server->serveEnded.load());
    EXPECT_EQ(log_.countEndingWith("thread ended by an exception: Could not bind: No such file or directory"), 1u);
}

TEST_F(BaseThriftServerTest, UnstartedAndNonServerThreads) {
    // Stopping a thread that was never started neither joins it nor makes the server bind its
    // socket.
    ThreadHandle unstarted = makeThriftServerThread(new ObservedServer(socketPath("never.sock")));
    stopThriftServerThread(unstarted);
    EXPECT_FALSE(unstarted.joined());
    EXPECT_FALSE(std::filesystem::exists(socketPath("never.sock")));

    struct NotAServer : apache::thrift::concurrency::Runnable {
        void run() override {}
    };
    // A thread whose runnable is not a server is refused with InternalException, and so is a null
    // server.
    ThreadHandle other(std::make_shared<NotAServer>());
    other.start();
    try {
        stopThriftServerThread(other);
        FAIL() << "a thread without a server was stopped";
    } catch (const InternalException& e) {
        EXPECT_STREQ(e.what(), "invalid argument in stopThriftServer");
    }
    EXPECT_THROW(stopThriftServer(nullptr), InternalException);
}

class ConnectionThreadServerTest : public BaseThriftServerTest {
protected:
    // The context counter is installed before the thread starts, so it sees preServe and every
    // connection. kKept, passed last, is the number of idle threads the tests expect the server to
    // keep waiting.
    void start() {
        path_ = socketPath("threads.sock");
        server_ = new ConnectionThreadServer(std::make_shared<EmptyReplyProcessor>(),
                                             std::make_shared<TServerSocket>(path_),
                                             std::make_shared<TBufferedTransportFactory>(),
                                             std::make_shared<TBinaryProtocolFactory>(), kKept);
        server_->setServerEventHandler(contexts_);
        thread_ = makeThriftServerThread(server_);
        thread_.start();
        contexts_->waitUntilListening();
    }

    void TearDown() override {
        // A failed assertion must not leave the serve loop for the join.
        if (thread_.started() && !thread_.joined()) {
            stopThriftServerThread(thread_);
        }
    }

    // Threads end on their own time; the count settles within the limit.
    bool threadsSettleAtMost(size_t most) const {
        // Polls up to 1000 times at 5 ms intervals, about five seconds, and returns true as soon
        // as threadCount is at most the limit.
        for (int wait = 0; wait < 1000; ++wait) {
            if (server_->threadCount() <= most) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    static constexpr size_t kKept = 2;
    std::string path_;
    std::shared_ptr<ContextCount> contexts_ = std::make_shared<ContextCount>();
    ConnectionThreadServer* server_ = nullptr;
    ThreadHandle thread_;
};

TEST_F(ConnectionThreadServerTest, ConnectionsOneAfterAnotherReuseTheSameFewThreads) {
    start();
    // 300 connections in sequence, two calls each, each on a fresh client.
    for (int round = 0; round < 300; ++round) {
        Client client(path_);
        ASSERT_EQ(client.call("lookup"), "lookup") << "round " << round;
        ASSERT_EQ(client.call("again"), "again") << "round " << round;
    }
    // One accepting and the kept ones waiting: not a thread per connection.
    EXPECT_TRUE(threadsSettleAtMost(kKept + 1)) << server_->threadCount() << " threads left";
    // After the stop no thread remains, and each of the 300 connections made and dropped exactly
    // one context.
    stopThriftServerThread(thread_);
    EXPECT_EQ(server_->threadCount(), 0u);
    EXPECT_EQ(contexts_->created.load(), 300);
    EXPECT_EQ(contexts_->deleted.load(), 300);
}

TEST_F(ConnectionThreadServerTest, SilentAndHalfSentConnectionsHoldOnlyTheirOwnThreads) {
    start();
    std::vector<std::shared_ptr<TSocket>> silent;
    // Eight connections that never send anything, each holding a connection thread.
    for (int index = 0; index < 8; ++index) {
        silent.push_back(std::make_shared<TSocket>(path_));
        silent.back()->open();
    }
    // A message head cut short: its thread waits for the rest.
    auto halfSent = std::make_shared<TSocket>(path_);
    halfSent->open();
    const uint8_t head[] = {0x80, 0x01, 0x00, 0x01, 0x00, 0x00};
    halfSent->write(head, sizeof head);
    halfSent->flush();

    // A new client is still served while nine connections wait. 8 silent plus 1 half-sent
    // connection threads, plus the accepting thread, make at least 10.
    EXPECT_EQ(Client(path_).call("served"), "served");
    EXPECT_GE(server_->threadCount(), 10u);

    for (auto& socket : silent) {
        socket->close();
    }
    halfSent->close();
    // Once the peers close, their threads end and the count falls back to at most kKept + 1 = 3,
    // and a fresh call must still be served.
    EXPECT_TRUE(threadsSettleAtMost(kKept + 1)) << server_->threadCount() << " threads left";
    EXPECT_EQ(Client(path_).call("still"), "still");
    stopThriftServerThread(thread_);
    EXPECT_EQ(contexts_->created.load(), contexts_->deleted.load());
}

TEST_F(ConnectionThreadServerTest, StopEndsEveryConnectionAndThread) {
    start();
    Client open(path_);
    EXPECT_EQ(open.call("first"), "first");
    TSocket silent(path_);
    silent.open();
    // The stop comes while one client stays connected after a call and another socket never sent
    // anything. Both connections must end, leaving no thread and balanced context counts.
    stopThriftServerThread(thread_);
    EXPECT_EQ(server_->threadCount(), 0u);
    EXPECT_EQ(contexts_->created.load(), contexts_->deleted.load());
    // The old connection fails on its next call, and the path accepts no new one.
    EXPECT_THROW(open.call("after"), TTransportException);
    EXPECT_THROW(Client{path_}, TTransportException);
}
