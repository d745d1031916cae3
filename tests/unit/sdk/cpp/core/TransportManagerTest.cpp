// The transport manager: which route, which socket, which headers, when a
// token is fetched, and what each failure says.

#include "sdk/cpp/base/Exception.h"
#include "sdk/thrift/core/ServiceDescriptions.h"
#include "sdk/cpp/core/ExternalPorts.h"
#include "sdk/cpp/core/HandshakeHeaderNames.h"
#include "sdk/cpp/core/TTransportManager.h"
#include "sdk/cpp/core/TpSSLSocket.h"
#include "sdk/thrift/core/ServiceDescriptions.h"
#include "support/LogCapture.h"
#include "support/Watchdog.h"
#include "tests/unit/sdk/cpp/core/StackFixture.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TJSONProtocol.h>
#include <thrift/protocol/TProtocolException.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

namespace {

using namespace clientfactorytest;
using tidelink::service::ConnectionInfo;
using tidelink::service::Description;
using tidelink::service::Device;
using tidelink::service::Endpoint;
using tidelink::service::TTidelinkTransport;
using tidelink::service::TTransportManager;
using tidelink::base::Exception;
using tidelink::base::InternalException;
using tidelink::service::makeInetRoute;
using Options = std::map<std::string, std::string>;

// Builds the options from a string map, so tests pass settings such as ROUTE_ORDER as text, as a
// caller would.
TTransportManager managerWith(const Options& options) {
    tideplay::ConnectionOptions connectionOptions;
    connectionOptions.fromStringMap(options);
    return TTransportManager(connectionOptions);
}

// The services hash and the version 2 set here come back in the request headers as svcHash and
// connectionVersion.
ConnectionInfo infoFor(const Device& destination) {
    ConnectionInfo info;
    info.__set_destination(destination);
    info.__set_sourceServicesHash("0123456789abcdef");
    info.__set_connectionInfoVersion(2);
    return info;
}

class TransportManagerTest : public StackFixture {
protected:
    orbelletest::LogCapture log;
};

TEST_F(TransportManagerTest, RouteOrderPicksTheRouteAndOnlyInetHasASecurePort) {
    const auto inet = makeInetRoute("10.0.0.5", "", 4000, 4433);
    const auto cloud = makeInetRoute("10.0.0.9", "", 5000, 5433);
    const struct {
        const char* name;
        std::map<std::string, tidelink::service::Route> routes;
        Options options;
        bool secure;
        std::string address;  // empty: fails
        int port;
    } cases[] = {
        {"inet, plain", {{"inet", inet}}, {}, false, "10.0.0.5", 4000},
        {"inet, secure", {{"inet", inet}}, {}, true, "10.0.0.5", 4433},
        {"cloud only, default order", {{"cloud", cloud}}, {}, false, "10.0.0.9", 5000},
        {"cloud only, secure asks for the plain port", {{"cloud", cloud}}, {}, true, "10.0.0.9", 5000},
        {"both, default order takes inet", {{"inet", inet}, {"cloud", cloud}}, {}, false, "10.0.0.5", 4000},
        {"both, cloud first", {{"inet", inet}, {"cloud", cloud}}, {{"ROUTE_ORDER", "cloud inet"}}, true, "10.0.0.9",
         5000},
        {"cloud only, order inet", {{"cloud", cloud}}, {{"ROUTE_ORDER", "inet"}}, false, "", 0},
        {"cloud only, order inet, secure", {{"cloud", cloud}}, {{"ROUTE_ORDER", "inet"}}, true, "", 0},
        {"empty order", {{"inet", inet}}, {{"ROUTE_ORDER", ""}}, false, "", 0},
        {"no routes", {}, {}, false, "", 0},
    };
    // A fresh manager per case, so each case's ROUTE_ORDER is the only order in effect.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTransportManager manager = managerWith(c.options);
        Device device = makeDevice("tv", c.routes);
        // Secure cases go through getSecureEndpoint and plain cases through getEndpoint; both pick
        // the route by the configured order.
        auto pick = [&] { return c.secure ? manager.getSecureEndpoint(device) : manager.getEndpoint(device); };
        // An empty expected address means the pick must throw InternalException, with a text that
        // names the secure or plain method. This happens when the order lists no route the device
        // has, when the order is empty, or when there are no routes.
        if (c.address.empty()) {
            try {
                pick();
                ADD_FAILURE() << "no failure";
            } catch (const InternalException& e) {
                EXPECT_STREQ(c.secure ? "Failed to get Secure Endpoint from Device" : "Failed to get Endpoint from Device",
                             e.what());
            }
            continue;
        }
        // A cloud route answers a secure request with its plain port, 5000, because only inet
        // routes offer a secure port.
        auto endpoint = pick().getInetEndpoint();
        EXPECT_EQ(c.address, endpoint.address);
        EXPECT_EQ(c.port, endpoint.port);
    }
    // At least one successful pick logged that it used the inet route.
    EXPECT_GE(log.count("Transport Endpoint obtained: inet"), 1u);
}

TEST_F(TransportManagerTest, SecurityChoosesTheSocketAndThePort) {
    Device tv = makeDevice("tv-uuid", {{"inet", makeInetRoute("127.0.0.1", "", 4000, 4433)}});
    const struct {
        int32_t security;
        bool tls;
        int port;
    } cases[] = {{0, false, 4000}, {1, true, 4433}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.security);
        auto transport = TTransportManager().getTransport(infoFor(tv), makeService("zove.thin.pl", c.security));
        auto socket = socketUnder(transport);
        ASSERT_TRUE(socket);
        EXPECT_EQ(c.tls, std::dynamic_pointer_cast<tidelink::service::TpSSLSocket>(socket) != nullptr);
        EXPECT_EQ("127.0.0.1", socket->getHost());
        EXPECT_EQ(c.port, socket->getPort());
        // getTransport returns the transport unopened; connecting is left to the caller.
        EXPECT_FALSE(transport->isOpen());
        auto& tidelink = dynamic_cast<TTidelinkTransport&>(*transport);
        EXPECT_EQ("tv-uuid", tidelink.getRemoteDeviceUuid());
        EXPECT_EQ("zove.thin.pl", tidelink.getTargetService().sid);
        // The wrapper records the remote device, the target service and the route's channel name.
        EXPECT_EQ("inet", tidelink.getChannel());
    }
    // Each case logs one outgoing line naming the channel and whether the connection is secured.
    EXPECT_EQ(1u, log.count("outgoing inet:unsecured connection:"));
    EXPECT_EQ(1u, log.count("outgoing inet:secured connection:"));
}

TEST_F(TransportManagerTest, RequestHeadersDescribeServiceDeviceAndConnection) {
    using Names = tidelink::service::HandshakeHeaderNames;
    Device tv = makeDevice("tv-uuid", {{"inet", makeInetRoute("127.0.0.1", "", 4000, 4433)}});
    // The headers sent on every inet connection. They are built from the target service, the
    // phone's own device and configuration, the connection info and the phone's own route ports.
    const std::map<std::string, std::string> common = {
        {Names::svcUuid, "zove.thin.pl"},
        {Names::svcName, "Service zove.thin.pl"},
        {Names::svcVersion, "3"},
        {Names::devUuid, "phone-uuid-0001"},
        {Names::devName, "Test Phone"},
        {Names::devType, "1"},
        {Names::channel, "inet"},
        {Names::connectionVersion, "2"},
        {Names::connectionMetadata, R"({ "securePort": 16016, "unsecurePort": 16000 })"},
        {Names::devVersion, "1"},
        {Names::svcHash, "0123456789abcdef"},
        {Names::accountHint, "hint-1"},
        {Names::zoveDevType, "A2TEST"},
    };
    // Options that add headers: DATA_CHANNEL asks for a udp associated transport, and
    // HIGH_BANDWIDTH marks a direct application connection.
    const struct {
        const char* name;
        Options options;
        std::map<std::string, std::string> extra;
    } cases[] = {
        {"defaults", {}, {}},
        {"datagram asks for an associated transport", {{"DATA_CHANNEL", "true"}}, {{Names::assocTransId, "udp"}}},
        {"direct application connection", {{"HIGH_BANDWIDTH", "true"}}, {{Names::appConn, "true"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto transport = managerWith(c.options).getTransport(infoFor(tv), makeService("zove.thin.pl", 0));
        auto& tidelink = dynamic_cast<TTidelinkTransport&>(*transport);
        auto headers = tidelink.getOutgoingHeaders();
        // The connection id changes on each call, so it is checked against the wrapper and against
        // its pattern, then removed so the rest can be compared exactly.
        ASSERT_EQ(1u, headers.count(Names::connectionId));
        EXPECT_EQ(tidelink.getConnectionId(), headers[Names::connectionId]);
        EXPECT_TRUE(std::regex_match(headers[Names::connectionId], std::regex("ios_[0-9]{1,4}")));
        headers.erase(Names::connectionId);
        auto expected = common;
        expected.insert(c.extra.begin(), c.extra.end());
        // Map equality also proves that no header beyond the common and extra ones was sent.
        EXPECT_EQ(expected, headers);
        // Still a stream socket.
        EXPECT_TRUE(socketUnder(transport));
    }

    // Without an inet route of its own the phone sends no metadata.
    {
        // The platform is shared with the fixture's stack, so it is changed only under its mutex.
        // Removing the phone's routes removes the source of the metadata header.
        std::lock_guard<std::mutex> lock(platform.mutex);
        platform.device.routes.clear();
    }
    auto transport = TTransportManager().getTransport(infoFor(tv), makeService("zove.thin.pl", 0));
    EXPECT_EQ(0u, dynamic_cast<TTidelinkTransport&>(*transport).getOutgoingHeaders().count(Names::connectionMetadata));
}

TEST_F(TransportManagerTest, LocalEndpointsGetAPlainUnixSocketWithoutHeaders) {
    Endpoint endpoint(tidelink::service::LocalEndpoint(folder.file("7.sk")));
    // A local endpoint yields a wrapper on channel "unx" that carries no handshake headers.
    auto transport = TTransportManager().getTransport(endpoint, makeService("cb_1", 0), 0, "", "");
    auto& tidelink = dynamic_cast<TTidelinkTransport&>(*transport);
    EXPECT_TRUE(tidelink.getOutgoingHeaders().empty());
    EXPECT_EQ("unx", tidelink.getChannel());
    EXPECT_EQ(folder.file("7.sk"), socketUnder(transport)->getPath());

    // The stack's own services are reached without any wrapper.
    auto internal = TTransportManager().getInternalTransport(tidelink::service::RegistrarDescription());
    auto socket = std::dynamic_pointer_cast<apache::thrift::transport::TSocket>(internal);
    ASSERT_TRUE(socket);
    // rfind with position 0 returns 0 only when the path starts with the test folder.
    EXPECT_EQ(0u, socket->getPath().rfind(folder.path() + "/", 0));
    EXPECT_TRUE(socket->getPath().ends_with(".sk"));
}

TEST_F(TransportManagerTest, PrivateServicesFetchATokenOncePerTransport) {
    auto tokenService = std::make_shared<FakeTokenService>();
    auto tokenServer = serveTokenService(tokenService);
    Device tv = makeDevice("tv-uuid", {{"inet", makeInetRoute("127.0.0.1", "", 4000, 4433)}});
    const int32_t guest = tidelink::service::AccessLevel::GUEST;
    const int32_t local = tidelink::service::AccessLevel::LOCAL;

    // Nothing is asked for a service that is not private.
    TTransportManager().getTransport(infoFor(tv), makeService("zove.thin.pl", 0, local));
    EXPECT_EQ(0, tokenService->calls.load());

    tidelink::service::AuthToken token;
    token.__set_hashedSecret("secret");
    token.__set_nonce(42);
    tokenService->setToken(token);

    struct Made {
        std::string channel;
        std::string sid;
        tidelink::service::AuthToken token;
    } made;
    // The maker is installed on the class, so every manager uses it until it is cleared with
    // nullptr. Without that clearing it would leak into later tests.
    TTransportManager::installAuthenticatedTransportMaker(
        [&made](std::shared_ptr<apache::thrift::transport::TTransport> socket, const std::string& channel,
                const Description& service, const tidelink::service::AuthToken& used) {
            made = {channel, service.sid, used};
            return std::make_shared<TTidelinkTransport>(false, socket, channel);
        });
    TTransportManager manager;
    manager.getTransport(infoFor(tv), makeService("zove.private", 0, guest));
    // A second transport from the same manager, this time secured. Each transport fetches its own
    // token, which gives the call count of 2.
    manager.getTransport(infoFor(tv), makeService("zove.private", 1, guest));
    TTransportManager::installAuthenticatedTransportMaker(nullptr);

    EXPECT_EQ(2, tokenService->calls.load());
    EXPECT_EQ("zove.private", tokenService->lastSid);
    EXPECT_EQ("tv-uuid", tokenService->lastDevice);
    EXPECT_EQ("inet", made.channel);
    EXPECT_EQ("zove.private", made.sid);
    EXPECT_EQ(token, made.token);
    // The manager keeps the token it fetched last.
    EXPECT_EQ(token, manager.token());
}

// Answers every service with a token of its own.
class TokenPerService : public tidelink::service::AuthDaemonInternalNull {
public:
    // The secret names the service it was made for, so the test can tell which token reached which
    // wrapper.
    void getToken(tidelink::service::AuthToken& answer, const Description& service, const Device&, bool) override {
        answer.__set_hashedSecret("secret of " + service.sid);
        answer.__set_nonce(7);
    }
};

// Two private connections made at once through one manager: each wrapper
// gets its own token, although both tokens are fetched before either is
// used.
TEST_F(TransportManagerTest, ConcurrentPrivateConnectionsEachUseTheirOwnToken) {
    orbelletest::Watchdog watchdog(std::chrono::seconds(60), "concurrent private connections");
    LocalServer tokenServer(
        std::make_shared<tidelink::service::AuthDaemonInternalProcessor>(std::make_shared<TokenPerService>()),
        tidelink::service::AuthInternalDescription());
    Device tv = makeDevice("tv-uuid", {{"inet", makeInetRoute("127.0.0.1", "", 4000, 4433)}});

    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    // Starts true and is cleared only if a maker call gave up waiting for the other one.
    bool bothArrived = true;
    std::map<std::string, std::string> used;
    TTransportManager::installAuthenticatedTransportMaker(
        [&](std::shared_ptr<apache::thrift::transport::TTransport> socket, const std::string& channel,
            const Description& service, const tidelink::service::AuthToken& token) {
            // Each maker call waits, for up to 10 seconds, until both calls have arrived. Both
            // tokens are therefore fetched before either wrapper is built, and a token shared
            // inside the manager would show up as a wrong secret.
            std::unique_lock lock(mutex);
            ++arrived;
            changed.notify_all();
            if (!changed.wait_for(lock, std::chrono::seconds(10), [&] { return arrived == 2; })) {
                bothArrived = false;
            }
            // Records, for each service, the secret that reached its wrapper.
            used[service.sid] = token.hashedSecret;
            return std::make_shared<TTidelinkTransport>(false, socket, channel);
        });
    TTransportManager manager;
    const int32_t guest = tidelink::service::AccessLevel::GUEST;
    // One slot per thread, so each thread writes only its own index and no lock is needed.
    std::vector<std::string> failures(2);
    std::vector<std::thread> callers;
    for (int i = 0; i < 2; ++i) {
        callers.emplace_back([&, i] {
            try {
                manager.getTransport(infoFor(tv), makeService("zove.private." + std::to_string(i), 0, guest));
            } catch (const std::exception& e) {
                failures[i] = e.what();
            }
        });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    TTransportManager::installAuthenticatedTransportMaker(nullptr);

    // Two empty strings mean that neither thread's getTransport threw.
    EXPECT_EQ(std::vector<std::string>(2), failures);
    EXPECT_TRUE(bothArrived);
    EXPECT_EQ((std::map<std::string, std::string>{{"zove.private.0", "secret of zove.private.0"},
                                                   {"zove.private.1", "secret of zove.private.1"}}),
              used);
}

TEST_F(TransportManagerTest, ProtocolsByName) {
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    EXPECT_TRUE(std::dynamic_pointer_cast<apache::thrift::protocol::TBinaryProtocol>(
        TTransportManager::protocolFactory("bin", buffer)));
    EXPECT_TRUE(std::dynamic_pointer_cast<apache::thrift::protocol::TJSONProtocol>(
        TTransportManager::protocolFactory("json", buffer)));

    // A peer cannot make "bin" allocate what it announces: a 1 GB string
    // length is refused before anything is read.
    const uint8_t announced[] = {0x40, 0x00, 0x00, 0x00};
    auto hostile = std::make_shared<apache::thrift::transport::TMemoryBuffer>(const_cast<uint8_t*>(announced),
                                                                                sizeof announced);
    std::string text;
    try {
        TTransportManager::protocolFactory("bin", hostile)->readString(text);
        ADD_FAILURE() << "no failure";
    } catch (const apache::thrift::protocol::TProtocolException& e) {
        // The length is refused with SIZE_LIMIT before any string bytes are read or allocated.
        EXPECT_EQ(apache::thrift::protocol::TProtocolException::SIZE_LIMIT, e.getType());
    }
}

TEST_F(TransportManagerTest, DefaultEndpointsByTransportName) {
    auto registrar = TTransportManager().defaultEndpoint("unx", tidelink::service::RegistrarDescription());
    // Names the transport by text: "unx" gives the registrar's local socket in the test folder.
    EXPECT_EQ(0u, registrar.getLocalEndpoint().path.rfind(folder.path() + "/", 0));
    EXPECT_TRUE(registrar.getLocalEndpoint().path.ends_with(".sk"));

    auto secure = TTransportManager().defaultEndpoint("ipv4", makeService("zove.s", 1)).getInetEndpoint();
    EXPECT_EQ("localhost", secure.address);
    // "ipv4" with security 1 gives localhost on the external secure port, and security 0 gives the
    // external plain port.
    EXPECT_EQ(tidelink::service::externalSecurePort(), secure.port);
    auto plain = TTransportManager().defaultEndpoint("ipv4", makeService("zove.p", 0)).getInetEndpoint();
    EXPECT_EQ(tidelink::service::externalPlainPort(), plain.port);
    // A transport that is not a socket has no uri; the result is an empty string rather than an
    // exception.
    EXPECT_EQ("", TTransportManager::getTransportUri(std::make_shared<apache::thrift::transport::TMemoryBuffer>()));
}

// Every failure of the transport manager, with its type and text.
TEST_F(TransportManagerTest, FailureTexts) {
    auto tokenService = std::make_shared<FakeTokenService>();
    auto tokenServer = serveTokenService(tokenService);
    Device tv = makeDevice("tv-uuid", {{"inet", makeInetRoute("127.0.0.1", "", 4000, 4433)}});
    Device cloudOnly = makeDevice("tv-uuid", {{"cloud", makeInetRoute("127.0.0.1", "", 4000, 4433)}});
    // The TComm factory constructor throws with this text, as the factory test shows.
    const std::string tcommSignature =
        "tidelink::service::TCommTransportFactory::TCommTransportFactory(const tideplay::ConnectionOptions &)";

    const struct {
        const char* name;
        std::function<void()> call;
        // An empty text skips the comparison; only the type is then checked.
        std::string text;  // empty: any text
        // Checks the exception's type with dynamic_cast, so a subclass also matches.
        std::function<bool(const std::exception&)> hasType;
        // True when the failure must also add one log line containing "failed ".
        bool loggedAsFailed;
    } cases[] = {
        {"no route of the order",
         [&] { managerWith({{"ROUTE_ORDER", "inet"}}).getTransport(infoFor(cloudOnly), makeService("s", 0)); },
         "Failed to get Endpoint from Device", [](auto& e) { return dynamic_cast<const InternalException*>(&e); },
         false},
        {"no secure route of the order",
         [&] { managerWith({{"ROUTE_ORDER", "inet"}}).getTransport(infoFor(cloudOnly), makeService("s", 1)); },
         "Failed to get Secure Endpoint from Device",
         [](auto& e) { return dynamic_cast<const InternalException*>(&e); }, false},
        {"no interface when the manager was made",
         [&] {
             {
                 std::lock_guard<std::mutex> lock(platform.mutex);
                 platform.interfaces.clear();
             }
             // The manager is made while no interface exists and the interface is restored
             // afterwards. The failure therefore comes from the state seen at construction.
             TTransportManager manager;
             {
                 std::lock_guard<std::mutex> lock(platform.mutex);
                 platform.interfaces = {"eth-test"};
             }
             manager.getTransport(infoFor(tv), makeService("s", 0));
         },
         "TTransportManager:: no network interfaces found", [](auto& e) { return dynamic_cast<const Exception*>(&e); },
         true},
        {"private service, empty token",
         [&] {
             // An empty token is refused before any transport is built.
             tokenService->setToken(tidelink::service::AuthToken());
             TTransportManager().getTransport(infoFor(tv), makeService("s", 0, tidelink::service::AccessLevel::FAMILY));
         },
         "uninitialized token", [](auto& e) { return dynamic_cast<const InternalException*>(&e); }, true},
        {"private service, token but no authenticated transport",
         [&] {
             tidelink::service::AuthToken token;
             // A token with only a nonce, and no maker installed, fails because there is no
             // authenticated transport to wrap the socket.
             token.__set_nonce(7);
             tokenService->setToken(token);
             TTransportManager().getTransport(infoFor(tv), makeService("s", 0, tidelink::service::AccessLevel::ACCOUNT));
         },
         "Authenticated transport not available", [](auto& e) { return dynamic_cast<const InternalException*>(&e); },
         true},
        {"device type not configured",
         [&] {
             // Clearing the configuration removes zove-device-type. The loop sets it again before
             // each case.
             tidelink::base::Configuration::getInstance().clear();
             TTransportManager().getTransport(infoFor(tv), makeService("s", 0));
         },
         "zove-device-type", [](auto& e) { return dynamic_cast<const tidelink::base::NameNotFound*>(&e); }, true},
        {"TComm endpoint, direct connection",
         [&] {
             // With HIGH_BANDWIDTH, a TComm endpoint is refused with its own text before the TComm
             // factory is tried.
             managerWith({{"HIGH_BANDWIDTH", "true"}})
                 .getTransport(Endpoint(tidelink::service::TCommEndpoint()), makeService("s", 0), 0, "", "");
         },
         "Tcomm Endpoint unsupported for direct application connection",
         [](auto& e) { return dynamic_cast<const Exception*>(&e); }, true},
        {"TComm endpoint",
         [&] { TTransportManager().getTransport(Endpoint(tidelink::service::TCommEndpoint()), makeService("s", 0), 0, "", ""); },
         tcommSignature, [](auto& e) { return dynamic_cast<const InternalException*>(&e); }, true},
        {"other endpoint kind",
         [&] {
             TTransportManager().getTransport(
                 Endpoint(tidelink::service::CloudInetEndpoint("raw", "ssid", "mac", "10.0.0.1", "1", "2")),
                 makeService("s", 0), 0, "", "");
         },
         "Unknown Endpoint type", [](auto& e) { return dynamic_cast<const Exception*>(&e); }, true},
        {"TComm transport factory", [&] { TTransportManager().makeTransportFactory("tcomm"); }, tcommSignature,
         [](auto& e) { return dynamic_cast<const InternalException*>(&e); }, false},
        {"protocol names are case-sensitive",
         [&] {
             TTransportManager::protocolFactory("BIN", std::make_shared<apache::thrift::transport::TMemoryBuffer>());
         },
         "TTransportManager::protocolFactory(): unexpected protocol",
         [](auto& e) { return dynamic_cast<const Exception*>(&e); }, false},
        {"associated transport", [&] { TTransportManager::getAssociatedTransport("udp"); },
         "Could not create associated transport with type :udp",
         [](auto& e) { return dynamic_cast<const Exception*>(&e); }, false},
        {"secured internal transport",
         [&] { TTransportManager().getInternalTransport(makeService("s", 1)); }, "local secured transport not supported",
         [](auto& e) { return dynamic_cast<const apache::thrift::transport::TTransportException*>(&e); }, false},
        {"token service unreachable",
         [&] {
             // Destroys the token server, so the fetch fails at the transport. It stays the last
             // case because later cases would have no token server.
             tokenServer.reset();
             TTransportManager().getTransport(infoFor(tv), makeService("s", 0, tidelink::service::AccessLevel::GUEST));
         },
         "", [](auto& e) { return dynamic_cast<const apache::thrift::transport::TTransportException*>(&e); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restored before every case, since the device-type case clears the whole configuration.
        tidelink::base::Configuration::getInstance().set("zove-device-type", "A2TEST");
        // Counted before the call, so only a line added by this case's failure is counted.
        const size_t failedBefore = log.count("failed ");
        try {
            c.call();
            ADD_FAILURE() << "no failure";
        } catch (const std::exception& e) {
            EXPECT_TRUE(c.hasType(e)) << typeid(e).name();
            if (!c.text.empty()) {
                EXPECT_EQ(c.text, e.what());
            }
            if (c.loggedAsFailed) {
                EXPECT_EQ(failedBefore + 1, log.count("failed ")) << "no connection line with the failure";
            }
        }
    }
}

} // namespace
