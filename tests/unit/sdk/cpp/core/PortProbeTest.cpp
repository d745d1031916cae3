// Free-port probes and the dual-stack listener, on this host's loopback and
// inside network namespaces the test makes (one with only a loopback, one
// with IPv6 switched off).

#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/SigpipeIgnored.h"
#include "support/Watchdog.h"

#include "sdk/cpp/core/PortProbe.h"
#include "sdk/cpp/core/WSocketFactory.h"

#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

using namespace tidelink::service;

namespace {

// A listener that does not share its port (no SO_REUSEPORT).
class Holder {
public:
    Holder(int family, int port, bool v6only) {
        fd_ = ::socket(family, SOCK_STREAM, 0);
        if (family == AF_INET6) {
            int flag = v6only ? 1 : 0;
            ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &flag, sizeof(flag));
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_addr = in6addr_any;
            address.sin6_port = htons(static_cast<uint16_t>(port));
            bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        } else {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_ANY);
            address.sin_port = htons(static_cast<uint16_t>(port));
            bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        }
        bound_ = bound_ && ::listen(fd_, 1) == 0;
    }
    ~Holder() { ::close(fd_); }
    bool bound() const { return bound_; }

private:
    int fd_ = -1;
    bool bound_ = false;
};

TEST(PortProbes, FreeAndTakenPortsOnThisHost) {
    orbelletest::LogCapture log;
    const int port = getAvailablePort();
    ASSERT_GT(port, 0);
    EXPECT_EQ(log.count("available port number via ipv6 " + std::to_string(port)), 1u);
    EXPECT_TRUE(isPortAvailable(port));

    {
        // An IPv4 listener also blocks the dual-stack IPv6 probe.
        Holder v4(AF_INET, port, false);
        ASSERT_TRUE(v4.bound());
        EXPECT_FALSE(isPortAvailableIPv6(port));
        EXPECT_FALSE(isPortAvailableIPv4(port));
        EXPECT_FALSE(isPortAvailable(port));
        EXPECT_GE(log.count("Cannot bind to port " + std::to_string(port) + " in isPortAvailble6"), 1u);
        EXPECT_GE(log.count("Cannot bind to port " + std::to_string(port) + " in isPortAvailble4"), 1u);
    }
    {
        // An IPv6-only listener leaves IPv4 free: either family is enough.
        Holder v6(AF_INET6, port, true);
        if (!v6.bound()) {
            GTEST_SKIP() << "no IPv6 on this host";
        }
        EXPECT_FALSE(isPortAvailableIPv6(port));
        EXPECT_TRUE(isPortAvailableIPv4(port));
        EXPECT_TRUE(isPortAvailable(port));
    }
    EXPECT_GT(getAvailablePortIPv4(), 0);
    const int fd = createSocket(AF_INET6);
    ASSERT_GE(fd, 0);
    int reuse = 0;
    socklen_t length = sizeof(reuse);
    ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &reuse, &length), 0);
    EXPECT_EQ(reuse, 1);
    ::close(fd);
}

// A network namespace made for one test and removed with it.
class Namespace {
public:
    explicit Namespace(const std::string& suffix) : name_("h7probe-" + std::to_string(::getpid()) + "-" + suffix) {
        ok_ = orbelletest::run({"ip", "netns", "add", name_}).status == 0 &&
              orbelletest::run({"ip", "-n", name_, "link", "set", "lo", "up"}).status == 0;
    }
    ~Namespace() { orbelletest::run({"ip", "netns", "del", name_}); }

    bool ok() const { return ok_; }
    bool sysctl(const std::string& setting) {
        return orbelletest::run({"ip", "netns", "exec", name_, "sysctl", "-qw", setting}).status == 0;
    }

    // Runs the function on a thread of its own that has entered the
    // namespace; the sockets it makes live there.
    void runInside(const std::function<void()>& body) {
        std::string failure;
        std::thread thread([&] {
            int fd = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
                failure = "cannot enter the namespace";
            } else {
                body();
            }
            if (fd >= 0) {
                ::close(fd);
            }
        });
        thread.join();
        ASSERT_EQ(failure, "");
    }

private:
    std::string name_;
    bool ok_ = false;
};

class NamespaceProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to make network namespaces";
        }
    }

    // In the namespace: a free port, a dual-stack listener of ours on it
    // that an IPv4 client reaches and records as IPv4, and the port then
    // taken. Answers whether an IPv6 client reached it too.
    static void probeAndListen(bool expectIpv6Client) {
        const int port = getAvailablePort();
        ASSERT_GT(port, 0);
        ASSERT_TRUE(isPortAvailable(port));

        tideplay::ConnectionOptions options = tideplay::defaultConnectionOptions();
        WSocketFactory factory(options);
        auto listener = factory.getServerTransport(Endpoint(InetEndpoint("localhost", port)));
        listener->listen();
        EXPECT_FALSE(isPortAvailable(port));

        struct Client {
            const char* address;
            const char* recordedIpv4;
            const char* recordedIpv6;
        };
        for (Client c : {Client{"127.0.0.1", "127.0.0.1", ""}, Client{"::1", "", "::1"}}) {
            auto client = std::make_shared<apache::thrift::transport::TSocket>(c.address, port);
            client->setConnTimeout(2000);
            try {
                client->open();
            } catch (const apache::thrift::transport::TTransportException&) {
                EXPECT_TRUE(c.recordedIpv6[0] != '\0' && !expectIpv6Client) << c.address << " did not connect";
                continue;
            }
            EXPECT_TRUE(c.recordedIpv4[0] != '\0' || expectIpv6Client) << c.address << " connected";
            const uint8_t hello = 1;
            client->write(&hello, 1);
            auto accepted = listener->accept();
            tidelink::service::Route route;
            factory.getRouteFromConnectionMetadata(route, R"({ "securePort": 2, "unsecurePort": 1 })", accepted);
            EXPECT_EQ(route.ipv4, c.recordedIpv4);
            EXPECT_EQ(route.ipv6, c.recordedIpv6);
            accepted->close();
            client->close();
        }
        listener->close();
    }
};

TEST_F(NamespaceProbeTest, OnlyLoopback) {
    orbelletest::Watchdog watchdog(std::chrono::seconds(60), "namespace with only loopback");
    Namespace ns("lo");
    ASSERT_TRUE(ns.ok());
    ns.runInside([] { probeAndListen(true); });
}

TEST_F(NamespaceProbeTest, WithoutIpv6) {
    orbelletest::Watchdog watchdog(std::chrono::seconds(60), "namespace without IPv6");
    Namespace ns("noip6");
    ASSERT_TRUE(ns.ok());
    ASSERT_TRUE(ns.sysctl("net.ipv6.conf.all.disable_ipv6=1"));
    ASSERT_TRUE(ns.sysctl("net.ipv6.conf.default.disable_ipv6=1"));
    ASSERT_TRUE(ns.sysctl("net.ipv6.conf.lo.disable_ipv6=1"));
    ns.runInside([] { probeAndListen(false); });
}

} // namespace
