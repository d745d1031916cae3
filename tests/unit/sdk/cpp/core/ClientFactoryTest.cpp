// The client factory without a network peer: what it asks the registrar,
// which options it builds, when it refuses, and how scoped clients end.

#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/core/ClientFactory.h"
#include "sdk/cpp/core/RegistrarServiceDirectory.h"
#include "sdk/thrift/core/ServiceDescriptions.h"
#include "tests/unit/sdk/cpp/core/StackFixture.h"
#include "support/LogCapture.h"
#include "support/Watchdog.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TTransportException.h>
#include <thrift/transport/TVirtualTransport.h>

#include <functional>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace clientfactorytest;
using tidelink::service::ClientFactory;
using tidelink::service::ConnectionInfo;
using tidelink::service::Description;
using tidelink::service::Device;
using tidelink::base::Exception;
using tidelink::base::InternalException;
using tidelink::service::makeInetRoute;
using Options = ClientFactory::OptionMap;

// A loopback port that is bound but does not listen: connecting is refused
// for as long as it lives, and no other test can take the port meanwhile.
class ClosedPort {
public:
    // Asks for a TCP socket and binds it to loopback with the zero-initialized port, so the kernel
    // picks a free port; getsockname then reads that port back. listen is never called, so any
    // connect to the port is refused while the socket stays open.
    ClosedPort() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    // Closing the descriptor frees the port, so the refusal holds only while the object lives.
    ~ClosedPort() { close(fd_); }
    int port() const { return port_; }

private:
    // The bound socket; kept open for the object's whole life so the port stays reserved.
    int fd_;
    // The kernel-chosen port, converted to host byte order.
    int port_;
};

// gtest builds a new fixture for each test, so the constructor starts the registrar before every
// test, and the call counts each test reads start from zero.
class ClientFactoryTest : public StackFixture {
protected:
    ClientFactoryTest() { startRegistrar(); }
    // Holds the log lines written during one test; perfLines and count read from it.
    orbelletest::LogCapture log;
};

// Each creation asks the registrar about the device. While the registrar does not know the uuid,
// the device's own routes are used. Once it knows the uuid, its answer replaces the given routes
// for the next creation.
TEST_F(ClientFactoryTest, TheRegistrarsAnswerWinsAndAnUnknownDeviceIsTakenAsGiven) {
    Device given = makeDevice("tv-uuid", {{"inet", makeInetRoute("127.0.0.1", "", 4100, 4143)}});
    // The lambda builds a new client on each call, so each call is one more question to the
    // registrar.
    auto target = [&] {
        return socketUnder(ClientFactory::createClientProtocol(given, makeService("zove.thin.pl", 0), {})->getTransport());
    };
    // A service of security 0 gets 4100, the first of the route's two ports, not 4143.
    EXPECT_EQ(4100, target()->getPort());
    EXPECT_EQ(1, registrar->connectionInfoCalls.load());

    ConnectionInfo known;
    known.__set_destination(makeDevice("tv-uuid", {{"inet", makeInetRoute("127.0.0.2", "", 4200, 4243)}}));
    known.__set_sourceServicesHash("hash-from-registrar");
    known.__set_connectionInfoVersion(4);
    registrar->know(known);
    auto socket = target();
    EXPECT_EQ("127.0.0.2", socket->getHost());
    EXPECT_EQ(4200, socket->getPort());
    // Two creations so far, one question each.
    EXPECT_EQ(2, registrar->connectionInfoCalls.load());

    // Over its routes: where the device was just found, whatever the
    // registrar still holds; the registrar is asked all the same.
    auto overItsRoutes =
        socketUnder(ClientFactory::createClientProtocolOverItsRoutes(given, makeService("zove.thin.pl", 0), {})
                        ->getTransport());
    EXPECT_EQ("127.0.0.1", overItsRoutes->getHost());
    EXPECT_EQ(4100, overItsRoutes->getPort());
    EXPECT_EQ(3, registrar->connectionInfoCalls.load());

    // Both ends of the creation are on the performance channel.
    auto perf = log.perfLines();
    // Six lines: a start line and an end line for each of the three creations in this test.
    ASSERT_EQ(6u, perf.size());
    EXPECT_NE(std::string::npos,
              perf[0].find(":tideplay:zove.thin.pl:perf:public:start:TPCreateClient: Tideplay creating client for "
                           "service zove.thin.pl on device:tv-uuid"));
    // The second line closes the first creation under the same TPCreateClient tag.
    EXPECT_NE(std::string::npos, perf[1].find(":perf:public:end:TPCreateClient:"));
}

// The token is read from the "access-token" setting unless the options hold "ACCESSS_TOKEN" (three
// S). The two-S spelling is ignored. With neither present the manager keeps "uninit-value".
TEST_F(ClientFactoryTest, AccessTokenComesFromTheSettingsUnlessTheOptionsNameOne) {
    const struct {
        const char* name;
        const char* configured;  // null: not set
        Options options;
        std::string expected;
    } cases[] = {
        {"nothing set", nullptr, {}, "uninit-value"},
        {"configured", "tok-config", {}, "tok-config"},
        {"option replaces it", "tok-config", {{"ACCESSS_TOKEN", "tok-option"}}, "tok-option"},
        {"two S is not the key", "tok-config", {{"ACCESS_TOKEN", "tok-option"}}, "tok-config"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The configuration is process-wide, so each case clears it first; otherwise one case's
        // token would carry into the next.
        tidelink::base::Configuration::getInstance().clear();
        if (c.configured) {
            tidelink::base::Configuration::getInstance().set("access-token", c.configured);
        }
        auto manager = ClientFactory::getTransportManager(c.options);
        EXPECT_EQ(c.expected, manager->options().get<std::string>("accessToken"));
        // Laid over the defaults.
        EXPECT_TRUE(manager->options().isBuffered());
    }
}

// Direct connection needs both the service's HIGH_BANDWIDTH flag and an option text of exactly
// lowercase "true". "TRUE" fails, and so does a missing option. A flagless service with "true" is
// not answered false; it throws, as the FailureTexts case shows.
TEST_F(ClientFactoryTest, DirectConnectionIsAskedOnlyByExactTrue) {
    // The flag goes in as makeService's fourth argument. Services built without it have no flag.
    const int32_t highBandwidth = tidelink::service::DescriptionFlags::HIGH_BANDWIDTH;
    EXPECT_FALSE(ClientFactory::isDirectApplicationConnection(makeService("s", 0, 0, highBandwidth), {}));
    EXPECT_FALSE(ClientFactory::isDirectApplicationConnection(makeService("s", 0, 0, highBandwidth),
                                                              {{"HIGH_BANDWIDTH", "TRUE"}}));
    EXPECT_FALSE(ClientFactory::isDirectApplicationConnection(makeService("s", 0), {{"HIGH_BANDWIDTH", "false"}}));
    EXPECT_TRUE(ClientFactory::isDirectApplicationConnection(makeService("s", 0, 0, highBandwidth),
                                                             {{"HIGH_BANDWIDTH", "true"}}));
}

// The info text names one port and whether it is the secure or the unsecure one. Only that port is
// set on the inet route. The other becomes -1, and the route's address stays as it was.
TEST_F(ClientFactoryTest, DirectConnectionInfoSetsOnePortOfTheInetRoute) {
    const struct {
        const char* info;
        int32_t securePort;
        int32_t unsecurePort;
    } cases[] = {
        {"inet://10.9.9.9:7000#securePort", 7000, -1},
        {"inet://10.9.9.9:7001#unsecurePort", -1, 7001},
        {"noise before inet://host:7002#unsecurePort and after", -1, 7002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info);
        // A fresh device for each case, so a port set by one case cannot show up in the next.
        Device device = makeDevice("tv", {{"inet", makeInetRoute("10.0.0.5", "", 4000, 4433)}});
        ClientFactory::populateDirectConnectionInfo(device, c.info);
        // The other port ends as -1, not the original 4000 or 4433.
        EXPECT_EQ(c.securePort, device.routes["inet"].securePort);
        EXPECT_EQ(c.unsecurePort, device.routes["inet"].unsecurePort);
        EXPECT_EQ("10.0.0.5", device.routes["inet"].ipv4);
    }
}

// Destroying a scoped client closes its transport. A close that throws inside that destructor must
// not escape.
TEST_F(ClientFactoryTest, ScopedClientClosesWhenDestroyedAndNeverThrowsThen) {
    auto client = ClientFactory::getRegistrarClient(tidelink::service::RegistrarDescription(), {});
    // The transport is kept past the client so it can be checked once the client is gone.
    auto transport = client->getInputProtocol()->getTransport();
    EXPECT_TRUE(transport->isOpen());
    std::vector<Description> services;
    // A real call shows the connection works before it is closed.
    client->getLocalRegisteredServices(services);
    client.reset();
    EXPECT_FALSE(transport->isOpen());

    // A transport whose close fails.
    class FailingClose : public apache::thrift::transport::TVirtualTransport<FailingClose> {
    public:
        // Always reports open, and close always throws.
        bool isOpen() const override { return true; }
        void open() override {}
        void close() override { throw apache::thrift::transport::TTransportException("close failed"); }
    };
    auto protocol = std::make_shared<apache::thrift::protocol::TBinaryProtocol>(std::make_shared<FailingClose>());
    // The scoped client is built and destroyed inside this one block, so its destructor meets the
    // throwing close here.
    EXPECT_NO_THROW({ ClientFactory::ScopedTransportClient<tidelink::service::RegistrarClient> scoped(protocol); });
}

// The directory keeps no cache: each question is one registrar call. The services come back in the
// order the registrar holds them.
TEST_F(ClientFactoryTest, LocalServiceDirectoryAsksTheRegistrarOncePerQuestion) {
    registrar->setLocalServices({makeService("zove.a", 0), makeService("zove.b", 9)});
    tidelink::service::RegistrarServiceDirectory directory;
    auto services = directory.getServicesByDevice(platform.localDevice());
    ASSERT_EQ(2u, services.size());
    // Index 1 is the second service set, with its security 9 carried through.
    EXPECT_EQ("zove.b", services[1].sid);
    EXPECT_EQ(9, services[1].security);
    directory.getServicesByDevice(platform.localDevice());
    // Two questions, two calls; the second answer was not served from memory.
    EXPECT_EQ(2, registrar->servicesByDeviceCalls.load());
}

// Every failure of the client factory that needs no peer, with its type
// and text. A refused connection surfaces only when the scoped client opens.
TEST_F(ClientFactoryTest, FailureTexts) {
    orbelletest::Watchdog watchdog(std::chrono::seconds(60), "client factory failures");
    auto tokenService = std::make_shared<FakeTokenService>();
    auto tokenServer = serveTokenService(tokenService);
    // Both ports of `tv` point here, so any connection attempt to the device is refused.
    ClosedPort closed;
    // Port 0 picks a free port. It gives the TSocket case a real listening address.
    apache::thrift::transport::TServerSocket listening("127.0.0.1", 0);
    listening.listen();
    Device tv = makeDevice("tv-uuid", {{"inet", makeInetRoute("127.0.0.1", "", closed.port(), closed.port())}});
    // Only a "cloud" route, so an inet-only route order finds nothing.
    Device cloudOnly = makeDevice("tv-uuid", {{"cloud", makeInetRoute("127.0.0.1", "", 4000, 4433)}});
    auto internal = [](auto& e) { return dynamic_cast<const InternalException*>(&e) != nullptr; };
    // This also accepts subclasses of Exception, so it is used only where the thrown type is not
    // expected to be an InternalException.
    auto plain = [](auto& e) { return dynamic_cast<const Exception*>(&e) != nullptr; };
    auto transportFailure = [](auto& e) {
        return dynamic_cast<const apache::thrift::transport::TTransportException*>(&e) != nullptr;
    };
    auto runtime = [](auto& e) { return dynamic_cast<const std::runtime_error*>(&e) != nullptr; };

    // Each case is a call that must throw, the exact what() text, and a check on the thrown type.
    const struct {
        const char* name;
        std::function<void()> call;
        std::string text;  // empty: any text
        std::function<bool(const std::exception&)> hasType;
    } cases[] = {
        {"authenticated encryption without a pinned key",
         [&] { ClientFactory::createClientProtocol(tv, makeService("zove.sec", 9), {}); },
         "Unable to create client. No certificate available for secure connection", internal},
        {"direct connection to a service without the flag",
         [&] { ClientFactory::createClientProtocol(tv, makeService("s", 0), {{"HIGH_BANDWIDTH", "true"}}); },
         "Service does not allow direct application connection", plain},
        {"time-out that is not a number",
         [&] { ClientFactory::createClientProtocol(tv, makeService("s", 0), {{"READ_TIMEOUT", "abc"}}); },
         "Failed to parse as integer: abc", runtime},
        {"no route of the route order",
         [&] { ClientFactory::createClientProtocol(cloudOnly, makeService("s", 0), {{"ROUTE_ORDER", "inet"}}); },
         "Failed to get Endpoint from Device", internal},
        {"no network interface",
         [&] {
             {
                 // The interface list is shared with the code under test, so it is changed under
                 // the platform mutex. The loop puts "eth-test" back before every case.
                 std::lock_guard<std::mutex> lock(platform.mutex);
                 platform.interfaces.clear();
             }
             ClientFactory::createClientProtocol(tv, makeService("s", 0), {});
         },
         "TTransportManager:: no network interfaces found", plain},
        {"private service without a token",
         [&] { ClientFactory::createClientProtocol(tv, makeService("s", 0, tidelink::service::AccessLevel::GUEST), {}); },
         "uninitialized token", internal},
        {"device type not configured",
         [&] {
             // Clearing drops "zove-device-type", and the lookup fails with NameNotFound whose
             // text is just the key. The loop sets the key again before the next case.
             tidelink::base::Configuration::getInstance().clear();
             ClientFactory::createClientProtocol(tv, makeService("s", 0), {});
         },
         "zove-device-type", [](auto& e) { return dynamic_cast<const tidelink::base::NameNotFound*>(&e) != nullptr; }},
        {"direct connection over a transport of another kind",
         [&] {
             ConnectionInfo info;
             // A plain TSocket is handed in where the tidelink transport is expected, so the
             // downcast fails.
             ClientFactory::getTransportForDirectApplicationConnection(
                 std::make_shared<apache::thrift::transport::TSocket>("127.0.0.1", listening.getPort()),
                 makeService("s", 0, 0, 16), {{"HIGH_BANDWIDTH", "true"}}, info);
         },
         "Failed to get direct application connection, TTidelinkTransport cast failed.", internal},
        {"unreadable direct connection info",
         [&] {
             Device device = tv;
             // "port" is not a number, and the failure quotes the whole info text.
             ClientFactory::populateDirectConnectionInfo(device, "inet://host:port#securePort");
         },
         "Failed to parse direct connection info: inet://host:port#securePort", plain},
        {"direct connection info for a route the device lacks",
         [&] {
             Device device = tv;
             // `tv` has only an inet route, so the "cloud" channel is not found.
             ClientFactory::populateDirectConnectionInfo(device, "cloud://10.0.0.1:9#securePort");
         },
         "Failed to populate route, route not found for channel: cloud", internal},
        {"direct connection info for a route that is not inet",
         [&] {
             Device device = cloudOnly;
             // `cloudOnly` does have a "cloud" route, but only inet routes can be filled.
             ClientFactory::populateDirectConnectionInfo(device, "cloud://10.0.0.1:9#securePort");
         },
         "Failed to populate route, channel not supported: cloud", internal},
        {"peer refuses the connection",
         [&] {
             // Creation returns a protocol; the refusal from the closed port comes when the scoped
             // client is built on it.
             auto protocol = ClientFactory::createClientProtocol(tv, makeService("s", 0), {});
             ClientFactory::ScopedTransportClient<tidelink::service::RegistrarClient> client(protocol);
         },
         "", transportFailure},
        {"registrar unreachable",
         [&] {
             // Stopping the registrar makes the connection-info question fail with a transport
             // exception. Nothing restores it, so this case is last.
             registrarServer.reset();
             ClientFactory::createClientProtocol(tv, makeService("s", 0), {});
         },
         "", transportFailure},
    };
    // Each case starts with the device type set and one interface present, undoing what earlier
    // cases removed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tidelink::base::Configuration::getInstance().set("zove-device-type", "A2TEST");
        {
            std::lock_guard<std::mutex> lock(platform.mutex);
            platform.interfaces = {"eth-test"};
        }
        try {
            c.call();
            // Reached only if the call returned, which counts as a failure for every case.
            ADD_FAILURE() << "no failure";
        } catch (const std::exception& e) {
            // On a type mismatch, the dynamic type name and text are printed.
            EXPECT_TRUE(c.hasType(e)) << typeid(e).name() << ": " << e.what();
            if (!c.text.empty()) {
                EXPECT_EQ(c.text, e.what());
            }
        }
    }
    listening.close();
}

// A service of security 9 is refused before any connection because no key is pinned. The refusal
// is logged once, naming service and device.
TEST_F(ClientFactoryTest, AuthenticatedEncryptionIsRefusedBeforeAnyConnection) {
    Device tv = makeDevice("tv-uuid", {{"inet", makeInetRoute("127.0.0.1", "", 4000, 4433)}});
    EXPECT_THROW(ClientFactory::getClient<tidelink::service::RegistrarClient>(tv, makeService("zove.sec", 9), {}),
                 InternalException);
    EXPECT_EQ(1u, log.count("No certificate available for secure connection for service zove.sec on device tv-uuid"));
    // Not even the registrar was asked.
    EXPECT_EQ(0, registrar->connectionInfoCalls.load());

    // Encryption alone does not consult the key cache.
    const size_t lookups = log.count("Key is not yet cached");
    // Security 1 builds a protocol without the pinned-key check that security 9 needs.
    EXPECT_NO_THROW(ClientFactory::createClientProtocol(tv, makeService("zove.enc", 1), {}));
    EXPECT_EQ(lookups, log.count("Key is not yet cached"));
}

} // namespace
