// Transport factories, endpoints of routes, connection metadata and
// direct-connection answers. Sockets are real, on loopback.

#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/TestPlatform.h"
#include "support/Watchdog.h"

#include "sdk/cpp/base/Configuration.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/stringex.h"
#include "sdk/cpp/core/ExternalPorts.h"
#include "sdk/cpp/core/DirectConnectionInfo.h"
#include "sdk/cpp/core/RouteEndpoint.h"
#include "sdk/cpp/core/SocketNameTable.h"
#include "sdk/cpp/core/WLocalSocketFactory.h"
#include "sdk/cpp/core/WSocketFactory.h"
#include "sdk/cpp/core/WTransportFactoryIf.h"
#include "sdk/cpp/core/standin/TCommTransportFactory.h"
#include "sdk/thrift/core/PerMessageBufferedTransport.h"

#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSSLSocket.h>
#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sys/stat.h>

using apache::thrift::transport::TServerSocket;
using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;
using tidelink::base::randomUppercaseText;
using tidelink::base::Exception;
using tidelink::base::InternalException;
using tidelink::base::bad_any_cast;
using namespace tidelink::service;

namespace {

// Builds a Description that carries only the sid and the security level these tests vary; every
// other field keeps its default value.
Description service(const std::string& sid, int32_t security) {
    Description description;
    description.sid = sid;
    description.security = security;
    return description;
}

// Restores the external ports a test changes.
class PortsGuard {
public:
    // Reads both external ports when the fixture is built, so the destructor can put them back
    // after a test sets them to values such as 0 or 16100.
    PortsGuard() : plain_(externalPlainPort()), secure_(externalSecurePort()) {}
    // Runs when the fixture is destroyed and restores the two ports read at construction, so a
    // port set by one test does not leak into later tests in the same process.
    ~PortsGuard() {
        setExternalPlainPort(plain_);
        setExternalSecurePort(secure_);
    }

private:
    int32_t plain_;
    int32_t secure_;
};

// Members are built in declaration order, so the platform is made after folder exists and can take
// its path. Destruction runs in reverse, so the ports guard restores the external ports first.
class TransportFactoryTest : public ::testing::Test {
protected:
    orbelletest::TempFolder folder;
    orbelletest::TestPlatform platform{folder.path()};
    PortsGuard ports;
};

TEST_F(TransportFactoryTest, SocketNamesFollowTheOrderOfFirstUse) {
    WLocalSocketFactory factory;
    // Asks the factory for the default local endpoint of a Description and keeps only its file
    // path, which has the form folder/<number>.<ending>.
    auto pathOf = [&](const Description& d) { return factory.defaultEndpoint(d).getLocalEndpoint().path; };
    const std::string registrar = pathOf(service("names.registrar", 0));
    // Drops the folder path and its slash, leaving for example "3.sk" for the registrar.
    const std::string first = registrar.substr(folder.path().size() + 1);
    ASSERT_EQ(first.substr(first.size() - 3), ".sk");
    // std::stoi reads the leading digits and stops at the dot, so "3.sk" gives n = 3, the number
    // the registrar was given.
    const int n = std::stoi(first);

    // A sid not seen before takes the next number, n + 1. Its security of 1 gives the ".ss" ending
    // instead of ".sk".
    EXPECT_EQ(pathOf(service("names.token", 1)), folder.path() + "/" + std::to_string(n + 1) + ".ss");
    // Asking again for a sid already named gives the same path; no new number is taken.
    EXPECT_EQ(pathOf(service("names.registrar", 0)), registrar);
    // The ending follows the security of the Description asked with.
    EXPECT_EQ(pathOf(service("names.registrar", 9)), folder.path() + "/" + std::to_string(n) + ".ss");
}

TEST(SocketNameTable, ConcurrentFirstUseGivesDistinctNumbers) {
    // The watchdog bounds the test at 30 seconds, so a deadlock inside the name table fails the
    // run instead of hanging it.
    orbelletest::Watchdog watchdog(std::chrono::seconds(30), "socket names");
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::map<std::string, std::set<std::string>> seen;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // The offset t rotates the order in each thread, so every one of the 50 sids is
                // asked for first by several threads at about the same time.
                const std::string sid = "concurrent." + std::to_string((i + t) % 50);
                std::string name = SocketNameTable::instance().nameFor(sid);
                // The lock guards only the map. nameFor runs outside it, so the calls to the table
                // really race.
                std::lock_guard<std::mutex> lock(mutex);
                seen[sid].insert(name);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::set<std::string> numbers;
    for (const auto& [sid, names] : seen) {
        // Every thread must have received one and the same name for a given sid.
        EXPECT_EQ(names.size(), 1u) << sid;
        numbers.insert(*names.begin());
    }
    // The 50 sids must also map to 50 different names, so no two sids share a number.
    EXPECT_EQ(numbers.size(), 50u);
}

TEST_F(TransportFactoryTest, LocalFactoryServesUnixSocketsAndRefusesTheRest) {
    WLocalSocketFactory factory;
    const Description secured = service("local.secured", 1);
    EXPECT_EQ(factory.getTransportName(), "unx");

    // Each pair holds the exact text the TTransportException must carry and a call that must raise
    // it. Secured transports, secured servers and both metadata calls are all refused.
    const std::vector<std::pair<std::string, std::function<void()>>> refusals = {
        {"local secured transport not supported", [&] { factory.getSecureTransport(secured); }},
        {"local secured transport not supported",
         [&] { factory.getSecureTransport(factory.defaultEndpoint(secured), "", true, false); }},
        {"local secured server transport not supported", [&] { factory.getSecureServerTransport(secured); }},
        {"local secured server transport not supported",
         [&] { factory.getSecureServerTransport(factory.defaultEndpoint(secured), true); }},
        {"getConnectionMetadata should not be called on local transport",
         [&] { factory.getConnectionMetadata(Route()); }},
        {"getRouteFromConnectionMetadata should not be called on local transport", [&] {
             Route route;
             factory.getRouteFromConnectionMetadata(route, "", nullptr);
         }},
    };
    for (const auto& [text, call] : refusals) {
        try {
            call();
            // Reached only when the call returned normally instead of throwing.
            ADD_FAILURE() << text << ": not refused";
        } catch (const TTransportException& e) {
            EXPECT_EQ(e.getType(), TTransportException::UNKNOWN);
            EXPECT_STREQ(e.what(), text.c_str());
        }
    }
    // An inet endpoint handed to the local factory is not converted to a local one; reading it as
    // local raises bad_any_cast.
    EXPECT_THROW(factory.getTransport(Endpoint(InetEndpoint("127.0.0.1", 1))), bad_any_cast);

    // A file left at the socket path by an earlier run does not stop the
    // server; the client meets it at the same path.
    const std::string path = factory.defaultEndpoint(secured).getLocalEndpoint().path;
    // Leaves a regular file at the socket path, as an earlier run could, before the server is
    // created.
    std::ofstream(path) << "stale";
    auto server = factory.getServerTransport(secured);
    // listen must succeed over the stale file; a failure here would throw and end the test.
    server->listen();
    auto client = factory.getTransport(secured);
    client->open();
    // The client opened and connected first, so accept can return the pending connection.
    auto accepted = server->accept();
    const uint8_t byte = 42;
    client->write(&byte, 1);
    client->flush();
    uint8_t received = 0;
    // readAll blocks until the one byte written by the client arrives at the accepted side.
    accepted->readAll(&received, 1);
    EXPECT_EQ(received, 42);
    struct stat info {};
    // After listen the path holds a socket rather than the stale regular file.
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    client->close();
    accepted->close();
    server->close();
}

TEST_F(TransportFactoryTest, PortsBelowOneMeanTheExternalPorts) {
    // These values are restored by the fixture's PortsGuard when the test ends.
    setExternalPlainPort(16100);
    setExternalSecurePort(16116);
    WSocketFactory factory(tideplay::defaultConnectionOptions());
    EXPECT_EQ(factory.getTransportName(), "ipv4");

    // Both 0 and -1 are below one, so each is replaced by an external port: 16100 for plain
    // sockets and 16116 for TLS.
    for (int32_t port : {0, -1}) {
        auto buffered = std::dynamic_pointer_cast<apache::thrift::transport::TBufferedTransport>(
            factory.getTransport(Endpoint(InetEndpoint("127.0.0.1", port))));
        // The default options ask for buffering, so the socket is wrapped in a TBufferedTransport.
        // The next line checks that the wrapper is more precisely a PerMessageBufferedTransport.
        ASSERT_TRUE(buffered) << "defaults ask for buffering";
        EXPECT_TRUE(std::dynamic_pointer_cast<tidelink::service::PerMessageBufferedTransport>(buffered));
        auto socket = std::dynamic_pointer_cast<TSocket>(buffered->getUnderlyingTransport());
        ASSERT_TRUE(socket);
        EXPECT_EQ(socket->getPort(), 16100);
        EXPECT_EQ(socket->getHost(), "127.0.0.1");

        auto secure = std::dynamic_pointer_cast<apache::thrift::transport::TBufferedTransport>(
            factory.getSecureTransport(Endpoint(InetEndpoint("127.0.0.1", port)), "", true, false));
        ASSERT_TRUE(secure);
        auto tls = std::dynamic_pointer_cast<apache::thrift::transport::TSSLSocket>(secure->getUnderlyingTransport());
        ASSERT_TRUE(tls);
        EXPECT_EQ(tls->getPort(), 16116);
    }

    struct DefaultCase {
        int32_t security;
        int32_t port;
    };
    // The default endpoint port follows the Description's security. Security 0 and 8 give the
    // plain port 16100; 1 and 9 give the secure port 16116.
    for (DefaultCase c : {DefaultCase{0, 16100}, DefaultCase{1, 16116}, DefaultCase{9, 16116}, DefaultCase{8, 16100}}) {
        InetEndpoint inet = factory.defaultEndpoint(service("s", c.security)).getInetEndpoint();
        // Default endpoints always name "localhost", whatever the security.
        EXPECT_EQ(inet.address, "localhost");
        EXPECT_EQ(inet.port, c.port) << "security " << c.security;
    }
    EXPECT_EQ(factory.secureDefaultEndpoint().getInetEndpoint().port, 16116);

    tideplay::ConnectionOptions unbuffered = tideplay::defaultConnectionOptions();
    unbuffered.setBuffered(false);
    // With buffering turned off the factory returns the bare TSocket, with no wrapper around it.
    EXPECT_TRUE(std::dynamic_pointer_cast<TSocket>(
        WSocketFactory(unbuffered).getTransport(Endpoint(InetEndpoint("127.0.0.1", 5)))));

    // A local endpoint given to the inet factory fails the same way as the reverse case in the
    // local test.
    EXPECT_THROW(factory.getTransport(Endpoint(LocalEndpoint("/tmp/x"))), bad_any_cast);

    tideplay::ConnectionOptions datagram = tideplay::defaultConnectionOptions();
    datagram.setInetType(tideplay::DATAGRAM);
    // Datagram options are refused when the factory is constructed, not later when a transport is
    // asked for.
    EXPECT_THROW(WSocketFactory{datagram}, TTidelinkTransportError);
    tideplay::ConnectionOptions none;
    none.setBuffered(false);
    // Default-constructed options with buffering off still yield the STREAM socket type.
    EXPECT_EQ(WSocketFactory(none).options().getInetType(), tideplay::STREAM);
}

TEST_F(TransportFactoryTest, ReceiveTimeOutFromTheOptionsEndsASilentRead) {
    orbelletest::Watchdog watchdog(std::chrono::seconds(30), "receive time-out");
    // Port 0 makes the server bind a free port chosen by the system; server->getPort() reports it
    // after listen.
    setExternalPlainPort(0);
    WSocketFactory factory(tideplay::defaultConnectionOptions());
    auto server = std::dynamic_pointer_cast<TServerSocket>(factory.getServerTransport(service("t", 0)));
    ASSERT_TRUE(server);
    server->listen();

    tideplay::ConnectionOptions options = tideplay::defaultConnectionOptions();
    // A read time-out of "100" is far shorter than the connect and write time-outs of "2000", so
    // only the read can end with a time-out.
    options.fromStringMap({{"READ_TIMEOUT", "100"}, {"CONNECT_TIMEOUT", "2000"}, {"WRITE_TIMEOUT", "2000"}});
    auto client = WSocketFactory(options).getTransport(Endpoint(InetEndpoint("127.0.0.1", server->getPort())));
    client->open();
    const uint8_t hello = 1;
    client->write(&hello, 1);
    client->flush();
    // The accepted side never writes, so the client's read sees only silence and must end with
    // TIMED_OUT instead of data or a closed connection.
    auto accepted = server->accept();
    uint8_t byte = 0;
    try {
        client->readAll(&byte, 1);
        FAIL() << "read returned";
    } catch (const TTransportException& e) {
        EXPECT_EQ(e.getType(), TTransportException::TIMED_OUT);
    }
    accepted->close();
    server->close();
}

TEST_F(TransportFactoryTest, InetClientsReachNumericAddressesAndNamesAlike) {
    orbelletest::Watchdog watchdog(std::chrono::seconds(30), "numeric addresses");
    // Port 0 again lets the system pick the listening port.
    setExternalPlainPort(0);
    tideplay::ConnectionOptions unbuffered = tideplay::defaultConnectionOptions();
    unbuffered.setBuffered(false);
    WSocketFactory factory(unbuffered);
    auto server = std::dynamic_pointer_cast<TServerSocket>(factory.getServerTransport(service("n", 0)));
    ASSERT_TRUE(server);
    server->listen();

    struct AddressCase {
        const char* host;
        bool optional;  // no IPv6 loopback on some hosts
    };
    // Covers a numeric IPv4 address, a numeric IPv6 address and a name that must be resolved, all
    // against the same listener.
    for (AddressCase c : {AddressCase{"127.0.0.1", false}, AddressCase{"::1", true}, AddressCase{"localhost", false}}) {
        SCOPED_TRACE(c.host);
        auto client = factory.getTransport(Endpoint(InetEndpoint(c.host, server->getPort())));
        try {
            client->open();
        } catch (const TTransportException&) {
            // Only the IPv6 case may fail to open; the other two rethrow and fail the test.
            if (c.optional) {
                continue;
            }
            throw;
        }
        EXPECT_TRUE(client->isOpen());
        const uint8_t hello = 7;
        client->write(&hello, 1);
        // The byte is written before accept because the listener hands over the connection only
        // once data arrives, as noted in the metadata test below.
        auto accepted = server->accept();
        uint8_t byte = 0;
        accepted->readAll(&byte, 1);
        EXPECT_EQ(7, byte);
        accepted->close();
        client->close();
    }
    // Saved before close, so the port can be reused for the refused connection.
    const int port = server->getPort();
    server->close();

    // Nothing listens any more: the open fails and leaves the socket closed.
    auto refused = factory.getTransport(Endpoint(InetEndpoint("127.0.0.1", port)));
    EXPECT_THROW(refused->open(), TTransportException);
    EXPECT_FALSE(refused->isOpen());
    // 70000 is above the largest TCP port, 65535, so open must fail rather than wrap around to
    // another port.
    EXPECT_THROW(factory.getTransport(Endpoint(InetEndpoint("127.0.0.1", 70000)))->open(), TTransportException);
}

TEST_F(TransportFactoryTest, MetadataRoundTripAndThePeerAddressOfAnAcceptedSocket) {
    orbelletest::Watchdog watchdog(std::chrono::seconds(30), "metadata");
    WSocketFactory factory(tideplay::defaultConnectionOptions());
    Route local;
    local.securePort = 16016;
    local.unsecurePort = 16000;
    const std::string metadata = factory.getConnectionMetadata(local);
    // Metadata is plain JSON text holding the two ports of the local route, in this exact spacing
    // and key order.
    EXPECT_EQ(metadata, R"({ "securePort": 16016, "unsecurePort": 16000 })");

    setExternalPlainPort(0);
    auto server = std::dynamic_pointer_cast<TServerSocket>(factory.getServerTransport(service("m", 0)));
    server->listen();

    struct PeerCase {
        const char* connectTo;
        const char* field;  // "ipv4" or "ipv6"
        const char* address;
    };
    // An IPv4 peer of the dual-stack listener is recorded as IPv4.
    for (PeerCase c : {PeerCase{"127.0.0.1", "ipv4", "127.0.0.1"}, PeerCase{"::1", "ipv6", "::1"}}) {
        // A raw TSocket connects with the literal address, so the recorded peer family depends
        // only on connectTo.
        auto client = std::make_shared<TSocket>(c.connectTo, server->getPort());
        try {
            client->open();
        } catch (const TTransportException&) {
            if (std::string(c.field) == "ipv6") {
                continue;  // no IPv6 loopback on this host
            }
            throw;
        }
        // The listener defers accept until the first byte arrives.
        const uint8_t hello = 1;
        client->write(&hello, 1);
        auto accepted = server->accept();
        Route route;
        // The route takes its ports from the metadata text and its address from the peer of the
        // accepted socket. Only the matching ipv4 or ipv6 field is marked as set.
        factory.getRouteFromConnectionMetadata(route, metadata, accepted);
        if (std::string(c.field) == "ipv4") {
            EXPECT_TRUE(route.__isset.ipv4);
            EXPECT_EQ(route.ipv4, c.address);
            EXPECT_FALSE(route.__isset.ipv6);
        } else {
            EXPECT_TRUE(route.__isset.ipv6);
            EXPECT_EQ(route.ipv6, c.address);
            EXPECT_FALSE(route.__isset.ipv4);
        }
        EXPECT_TRUE(route.__isset.securePort);
        EXPECT_EQ(route.securePort, 16016);
        EXPECT_EQ(route.unsecurePort, 16000);

        struct MetadataCase {
            const char* text;
            int32_t secure;
            int32_t unsecure;
        };
        // The parser accepts unquoted keys, extra spaces and tabs, and negative numbers. An
        // unknown key such as cloudPort is ignored, and a missing securePort leaves it at 0.
        for (MetadataCase m : {MetadataCase{"{unsecurePort:1,securePort:2}", 2, 1},
                               MetadataCase{"{  \"securePort\" :  -1 ,  \"unsecurePort\":\t3  }", -1, 3},
                               MetadataCase{R"({ "cloudPort": 9, "unsecurePort": 4 })", 0, 4}}) {
            Route read;
            factory.getRouteFromConnectionMetadata(read, m.text, accepted);
            EXPECT_EQ(read.securePort, m.secure) << m.text;
            EXPECT_EQ(read.unsecurePort, m.unsecure) << m.text;
        }
        Route bad;
        // A key without a value, and a value that is not a number, both raise runtime_error.
        EXPECT_THROW(factory.getRouteFromConnectionMetadata(bad, R"({ "securePort" })", accepted),
                     std::runtime_error);
        EXPECT_THROW(factory.getRouteFromConnectionMetadata(bad, R"({ "securePort": none })", accepted),
                     std::runtime_error);
        client->close();
        accepted->close();
    }
    server->close();

    // Each of the three failing calls below logs one line and returns without throwing.
    orbelletest::LogCapture log;
    Route untouched;
    // A memory buffer is not a TSocket, so no peer address can be read from it.
    factory.getRouteFromConnectionMetadata(untouched, metadata, std::make_shared<apache::thrift::transport::TMemoryBuffer>());
    EXPECT_EQ(log.count("Could not construct route from metadata. Instance of TSocket not passed in"), 1u);
    // Empty metadata is refused before the socket is examined.
    factory.getRouteFromConnectionMetadata(untouched, "", std::make_shared<TSocket>("127.0.0.1", 1));
    EXPECT_EQ(log.count("Connection metadata not available."), 1u);
    // A TSocket that was never opened has no remote address, so the route cannot be built even
    // though the metadata is valid.
    factory.getRouteFromConnectionMetadata(untouched, metadata, std::make_shared<TSocket>("127.0.0.1", 1));
    EXPECT_EQ(log.count("Remote socket address could not be obtained"), 1u);
    // None of the three failures wrote anything into the route; it still equals a default Route.
    EXPECT_EQ(untouched, Route());
}

TEST(TCommTransportFactory, NoInstanceEverExists) {
    try {
        // The constructor always throws, so no factory object is ever made.
        TCommTransportFactory factory(tideplay::defaultConnectionOptions());
        FAIL() << "constructed";
    } catch (const InternalException& e) {
        // The exception text is the constructor's own signature; the manager tests compare against
        // this same text.
        EXPECT_STREQ(e.what(),
                     "tidelink::service::TCommTransportFactory::TCommTransportFactory(const tideplay::ConnectionOptions &)");
    }
}

struct EndpointCase {
    const char* name;
    Route route;
    bool preferIpv6;
    bool secure;
    // An empty address together with port 0 is how to_endpoint reports that no usable address
    // exists.
    std::string address;  // empty: the "nothing usable" endpoint
    int32_t port;
};

// Sets the set mark only for a non-empty address, while the two ports are always set. Calling
// route("", "") therefore gives a route with ports and no address.
Route route(const std::string& ipv4, const std::string& ipv6, int32_t unsecurePort = 16000,
            int32_t securePort = 16016) {
    Route r;
    if (!ipv4.empty()) {
        r.__set_ipv4(ipv4);
    }
    if (!ipv6.empty()) {
        r.__set_ipv6(ipv6);
    }
    r.__set_unsecurePort(unsecurePort);
    r.__set_securePort(securePort);
    return r;
}

// No addresses and ports 1 and 2, so any address, or any port other than 1 or 2, in the result
// must come from the uri.
Route uriRoute(const std::string& uri) {
    Route r = route("", "", 1, 2);
    r.__set_uri(uri);
    return r;
}

const char kUri[] = "uri:urn:inet-endpoint:ssid:home-net:mac:02-00:ipv4:10.1.2.3:unsec:4000:sec:4016";

TEST(ToEndpoint, PicksAnAddressAndPort) {
    Route flagless;
    flagless.ipv4 = "10.0.0.9";  // value without its set mark: not used
    // Only ipv6 and the plain port carry set marks, so the endpoint is fe80::9 on port 7.
    flagless.__set_ipv6("fe80::9");
    flagless.__set_unsecurePort(7);
    Route zeroV6 = route("", "0.0.0.0");
    Route loopbackV6 = route("10.0.0.2", "::1");
    // Each case gives a route, the prefer-ipv6 setting, whether the secure port is wanted, and the
    // address and port expected.
    const std::vector<EndpointCase> cases = {
        {"both addresses, IPv4 first", route("10.0.0.2", "fe80::2"), false, false, "10.0.0.2", 16000},
        {"both addresses, prefer IPv6", route("10.0.0.2", "fe80::2"), true, true, "fe80::2", 16016},
        {"::1 is never used", loopbackV6, true, false, "10.0.0.2", 16000},
        {"only IPv6", route("", "fe80::2"), false, true, "fe80::2", 16016},
        {"0.0.0.0 as IPv6 is not usable", zeroV6, false, false, "", 0},
        {"address without its set mark", flagless, false, false, "fe80::9", 7},
        {"empty set address", route("", "", 1, 2), false, false, "", 0},
        {"endpoint uri, plain", uriRoute(kUri), false, false, "10.1.2.3", 4000},
        {"endpoint uri, secure", uriRoute(kUri), false, true, "10.1.2.3", 4016},
        {"endpoint uri with a bad address", uriRoute("uri:urn:inet-endpoint:ssid:a:mac:b:ipv4:10.1.2:unsec:1:sec:2"),
         false, false, "", 0},
        {"tcomm uri", uriRoute("urn:tcomm-endpoint:abc"), false, false, "", 0},
    };
    orbelletest::LogCapture log;
    auto& configuration = tidelink::base::Configuration::getInstance();
    for (const EndpointCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The preference is read from the shared Configuration on each to_endpoint call, so
        // setting it per case changes the choice.
        configuration.set("prefer-ipv6", c.preferIpv6 ? "yes" : "no");
        InetEndpoint inet = to_endpoint(c.route, c.secure).getInetEndpoint();
        EXPECT_EQ(inet.address, c.address);
        EXPECT_EQ(inet.port, c.port);
    }
    // Upper-case "YES" is not the same as "yes", so IPv4 is still chosen.
    configuration.set("prefer-ipv6", "YES");
    EXPECT_EQ(to_endpoint(route("10.0.0.2", "fe80::2"), false).getInetEndpoint().address, "10.0.0.2")
        << "only exactly \"yes\" prefers IPv6";
    // Puts back "no" so later tests in the process do not prefer IPv6.
    configuration.set("prefer-ipv6", "no");
    EXPECT_EQ(log.count("TComm not supported on this platform"), 1u);
    EXPECT_EQ(log.count("Incomplete route: to_endpoint was not able to create an endpoint"), 4u);
}

TEST(DirectConnectionInfo, SetsTheNamedPortAndClearsTheOther) {
    struct Case {
        const char* info;
        int32_t secure;
        int32_t unsecure;
    };
    // The info gives host:port followed by "#" and the name of the port to set. That port gets the
    // number and the other becomes -1. The third case shows surrounding text is ignored and a
    // bracketed IPv6 host is read.
    for (Case c : {Case{"inet://10.0.0.2:4433#securePort", 4433, -1}, Case{"inet://host:8080#unsecurePort", -1, 8080},
                   Case{"see inet://[fe80::1]:99#securePort here", 99, -1}}) {
        Route r;
        r.__set_ipv4("10.9.9.9");
        setRouteFromDirectConnectionInfo(r, c.info);
        EXPECT_EQ(r.securePort, c.secure) << c.info;
        EXPECT_EQ(r.unsecurePort, c.unsecure) << c.info;
        // The address already in the route is left as it was.
        EXPECT_EQ(r.ipv4, "10.9.9.9");
        // The port values are written directly, so their set marks stay false even though the
        // values changed.
        EXPECT_FALSE(r.__isset.securePort) << "set marks are left alone";
    }
    for (const char* bad : {"inet://10.0.0.2:4433", "inet://10.0.0.2:port#securePort", "10.0.0.2:1#securePort", ""}) {
        Route r;
        try {
            setRouteFromDirectConnectionInfo(r, bad);
            ADD_FAILURE() << bad << ": accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Failed to parse direct connection info: ") + bad);
        }
    }
}

TEST(RandomUppercaseText, LettersOfTheAskedCount) {
    // A count of zero or below gives an empty string rather than an error.
    EXPECT_EQ(randomUppercaseText(0), "");
    EXPECT_EQ(randomUppercaseText(-3), "");
    std::set<char> letters;
    for (int i = 0; i < 200; ++i) {
        std::string text = randomUppercaseText(8);
        ASSERT_EQ(text.size(), 8u);
        for (char c : text) {
            ASSERT_TRUE(c >= 'A' && c <= 'Z') << text;
            letters.insert(c);
        }
    }
    // 200 strings of 8 letters give 1600 letters. That is enough for every letter from A to Z to
    // show up unless some letter can never be produced.
    EXPECT_EQ(letters.size(), 26u);
}

} // namespace
