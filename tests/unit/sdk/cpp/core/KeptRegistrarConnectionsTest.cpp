// The registrar lookup that starts every remote client, over connections
// kept between lookups: how many connections a registrar sees, and that a
// stopped, replaced or failing registrar is never answered for by a
// connection kept from before.

#include "sdk/cpp/core/ClientFactory.h"
#include "sdk/cpp/core/KeptRegistrarConnections.h"
#include "sdk/cpp/core/TTransportManager.h"
#include "sdk/thrift/core/BaseThriftServer.h"
#include "sdk/thrift/core/LimitedBinaryProtocolFactory.h"
#include "sdk/thrift/core/ServiceDescriptions.h"
#include "tests/unit/sdk/cpp/core/StackFixture.h"
#include "support/Watchdog.h"

#include <thrift/TApplicationException.h>
#include <thrift/server/TServer.h>
#include <thrift/server/TThreadedServer.h>
#include <thrift/transport/TTransportException.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace clientfactorytest;
using tidelink::service::ClientFactory;
using tidelink::service::ConnectionInfo;
using tidelink::service::KeptRegistrarConnections;
using tidelink::service::makeInetRoute;

// Counts the connections the registrar accepts and signals when it listens.
class ConnectionCounter : public apache::thrift::server::TServerEventHandler {
public:
    void preServe() override {
        if (!listening_.exchange(true)) {
            ready.set_value();
        }
    }
    void* createContext(std::shared_ptr<apache::thrift::protocol::TProtocol>,
                        std::shared_ptr<apache::thrift::protocol::TProtocol>) override {
        ++accepted;
        return nullptr;
    }
    std::atomic<int> accepted{0};
    std::promise<void> ready;

private:
    std::atomic<bool> listening_{false};
};

// A registrar served as the real one is (a thread per connection, on its
// unix socket), whose accepted connections are counted.
class CountedRegistrar {
public:
    explicit CountedRegistrar(std::shared_ptr<FakeRegistrar> handler) : handler_(std::move(handler)) {
        auto* server = new apache::thrift::server::TThreadedServer(
            std::make_shared<tidelink::service::RegistrarProcessor>(handler_),
            tidelink::service::TTransportManager().getInternalServerTransport(
                tidelink::service::RegistrarDescription()),
            std::make_shared<apache::thrift::transport::TBufferedTransportFactory>(),
            std::make_shared<tidelink::service::LimitedBinaryProtocolFactory>());
        server->setServerEventHandler(counter_);
        std::future<void> ready = counter_->ready.get_future();
        thread_ = tidelink::service::makeThriftServerThread(server);
        thread_.start();
        if (ready.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            throw std::runtime_error("registrar did not start");
        }
    }
    ~CountedRegistrar() { stop(); }
    CountedRegistrar(const CountedRegistrar&) = delete;
    CountedRegistrar& operator=(const CountedRegistrar&) = delete;

    // Returns once every connection it served is closed.
    void stop() { tidelink::service::stopThriftServerThread(thread_); }
    int accepted() const { return counter_->accepted.load(); }

private:
    std::shared_ptr<FakeRegistrar> handler_;
    std::shared_ptr<ConnectionCounter> counter_ = std::make_shared<ConnectionCounter>();
    tidelink::service::ThreadHandle thread_;
};

// Fails the lookup of one uuid the way a handler's failure reaches a client.
class FailingRegistrar : public FakeRegistrar {
public:
    void getConnectionInfo(ConnectionInfo& answer, const std::string& uuid) override {
        if (uuid == "failing") {
            throw apache::thrift::TApplicationException("lookup failed");
        }
        FakeRegistrar::getConnectionInfo(answer, uuid);
    }
};

ConnectionInfo knownAt(const std::string& uuid, const std::string& address) {
    ConnectionInfo info;
    info.__set_destination(makeDevice(uuid, {{"inet", makeInetRoute(address, "", 4000, 4433)}}));
    return info;
}

std::string addressFor(const std::string& uuid) {
    ConnectionInfo info;
    ClientFactory::getConnectionInfo(info, makeDevice(uuid, {}));
    auto route = info.destination.routes.find("inet");
    return route == info.destination.routes.end() ? "" : route->second.ipv4;
}

class KeptRegistrarConnectionsTest : public StackFixture {
protected:
    orbelletest::Watchdog watchdog{std::chrono::seconds(60)};
};

TEST_F(KeptRegistrarConnectionsTest, LookupsInARowShareOneRegistrarConnection) {
    registrar->know(knownAt("tv", "10.0.0.7"));
    CountedRegistrar served(registrar);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ("10.0.0.7", addressFor("tv"));
    }
    EXPECT_EQ(5, registrar->connectionInfoCalls.load());
    EXPECT_EQ(1, served.accepted());
}

TEST_F(KeptRegistrarConnectionsTest, AStoppedRegistrarIsNeverAnsweredForByAKeptConnection) {
    registrar->know(knownAt("tv", "10.0.0.7"));
    auto first = std::make_unique<CountedRegistrar>(registrar);
    EXPECT_EQ("10.0.0.7", addressFor("tv"));
    first.reset();

    // None listens: the lookup fails as it would on a fresh connection.
    EXPECT_THROW(addressFor("tv"), apache::thrift::transport::TTransportException);

    // One started anew at the same path answers, on a connection of its own.
    auto renewed = std::make_shared<FakeRegistrar>();
    renewed->know(knownAt("tv", "10.0.0.8"));
    CountedRegistrar second(renewed);
    EXPECT_EQ("10.0.0.8", addressFor("tv"));
    EXPECT_EQ("10.0.0.8", addressFor("tv"));
    EXPECT_EQ(2, renewed->connectionInfoCalls.load());
    EXPECT_EQ(1, second.accepted());
}

TEST_F(KeptRegistrarConnectionsTest, ARegistrarReplacedWhileTheOldOneStillRunsIsTheOneAsked) {
    registrar->know(knownAt("tv", "10.0.0.7"));
    CountedRegistrar old(registrar);
    EXPECT_EQ("10.0.0.7", addressFor("tv"));

    // The new one takes the path over (its socket file replaces the old).
    auto replacing = std::make_shared<FakeRegistrar>();
    replacing->know(knownAt("tv", "10.0.0.9"));
    CountedRegistrar current(replacing);
    EXPECT_EQ("10.0.0.9", addressFor("tv"));
    EXPECT_EQ(1, registrar->connectionInfoCalls.load());
}

TEST_F(KeptRegistrarConnectionsTest, ALookupThatFailedLeavesNoConnectionBehindForTheNext) {
    auto failing = std::make_shared<FailingRegistrar>();
    failing->know(knownAt("tv", "10.0.0.7"));
    CountedRegistrar served(failing);
    EXPECT_EQ("10.0.0.7", addressFor("tv"));
    EXPECT_EQ(1, served.accepted());

    EXPECT_THROW(addressFor("failing"), apache::thrift::TApplicationException);
    EXPECT_EQ("10.0.0.7", addressFor("tv"));
    EXPECT_EQ(2, served.accepted());
}

TEST_F(KeptRegistrarConnectionsTest, ConcurrentLookupsEachGetTheirOwnAnswerAndFewConnectionsStayOpen) {
    constexpr int kThreads = 6;
    constexpr int kLookups = 40;
    for (int t = 0; t < kThreads; ++t) {
        registrar->know(knownAt("tv" + std::to_string(t), "10.0.1." + std::to_string(t)));
    }
    CountedRegistrar served(registrar);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < kLookups; ++i) {
                if (addressFor("tv" + std::to_string(t)) != "10.0.1." + std::to_string(t)) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(0, wrong.load());
    EXPECT_EQ(kThreads * kLookups, registrar->connectionInfoCalls.load());
    EXPECT_LE(KeptRegistrarConnections::instance().idleCount(), KeptRegistrarConnections::Limits{}.idleConnections);
}

} // namespace
