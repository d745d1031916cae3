// The handshake transport over real loopback sockets: what each side sends,
// how it judges the other's head, and that the stream behind the head
// passes through untouched.

#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/TestPlatform.h"
#include "support/Watchdog.h"

#include "sdk/cpp/base/stringex.h"
#include "sdk/cpp/core/HandshakeRefusal.h"
#include "sdk/cpp/core/LocalServiceDirectory.h"
#include "sdk/cpp/core/TlsSocketFactories.h"
#include "sdk/cpp/core/TTidelinkTransport.h"
#include "sdk/cpp/core/HandshakeHeaderMaps.h"
#include "sdk/cpp/core/ConnectionLog.h"
#include "sdk/cpp/core/BrokenPipeSignal.h"
#include "sdk/cpp/core/TlsSecurity.h"
#include "sdk/cpp/core/WSocketFactory.h"

#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>

#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <stdexcept>

using tidelink::base::getValueOrDefault;

using apache::thrift::transport::TServerSocket;
using apache::thrift::transport::TServerTransport;
using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;
using tidelink::base::InternalException;
using namespace tidelink::service;

namespace {

// The in-process registrar's answer, scripted.
class FakeDirectory : public LocalServiceDirectory {
public:
    // Installing itself on construction and clearing on destruction ties the scripted answers to
    // the fixture's lifetime, so each test starts with an empty list, no failure and a zero call
    // count.
    FakeDirectory() { install(this); }
    ~FakeDirectory() override { install(nullptr); }

    // Counts the call and records the uuid before either rethrowing the scripted failure or
    // returning the scripted list, so a test can see that the lookup happened even when it fails.
    // The accepting-side test expects the local platform's uuid here, not the caller's
    // x-zove-dev-uuid.
    std::vector<Description> getServicesByDevice(const Device& device) override {
        ++calls;
        askedFor = device.uuid;
        if (failure) {
            std::rethrow_exception(failure);
        }
        return services;
    }

    // Returned as is on every lookup; an empty list is a valid answer.
    std::vector<Description> services;
    // When set, it wins over services and is rethrown on every call until a test resets it.
    std::exception_ptr failure;
    int calls = 0;
    std::string askedFor;
};

// The friendly name is derived from the sid, so service("zove.dmgr", 0) yields "zove.dmgr name",
// which is the x-zove-svc-name a client sends for it.
Description service(const std::string& sid, int32_t security) {
    Description description;
    description.sid = sid;
    description.friendlyName = sid + " name";
    description.security = security;
    return description;
}

void writeAll(TTransport& transport, const std::string& data) {
    // The cast to uint32_t limits one call to 4 GiB, far above anything these tests send.
    transport.write(reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()));
    // The flush pushes the bytes out before the peer starts waiting for them; without it a
    // buffering transport could hold the data and both sides would block.
    transport.flush();
}

std::string readExactly(TTransport& transport, size_t count) {
    std::string data(count, '\0');
    // readAll blocks until exactly count bytes arrive or the transport throws, so a short stream
    // fails instead of padding with the zeros the string started with.
    transport.readAll(reinterpret_cast<uint8_t*>(data.data()), static_cast<uint32_t>(count));
    return data;
}

// Reads up to and including the first CR LF CR LF, however it arrives.
std::string readHead(TTransport& transport) {
    std::string head;
    // The size check keeps compare from starting before the string's beginning. Reading one byte
    // at a time never consumes past the blank line, so bytes the peer sent behind the head stay in
    // the transport for the test to read.
    while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
        head += readExactly(transport, 1);
    }
    return head;
}

// Everything the peer sent until it closed.
std::string readToEnd(TTransport& transport) {
    std::string data;
    uint8_t byte = 0;
    try {
        // A read of 0 means the peer closed. A reset or closed socket throws instead, and the
        // catch below ends the loop the same way, returning what was gathered.
        while (transport.read(&byte, 1) == 1) {
            data.push_back(static_cast<char>(byte));
        }
    } catch (const TTransportException&) {
    }
    return data;
}

class HandshakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system choose a free port; ourClient and serve ask getPort for the real
        // one.
        listener_ = std::make_shared<TServerSocket>("127.0.0.1", 0);
        listener_->listen();
    }
    // Closing the listener also ends any accept a failed case left waiting.
    void TearDown() override { listener_->close(); }

    // A client transport of ours, unopened, towards the listener.
    std::shared_ptr<TTidelinkTransport> ourClient() {
        // The client stays unopened so each case can add headers first. The third argument is the
        // channel it starts with, which an answer's x-zove-channel may replace.
        auto transport =
            std::make_shared<TTidelinkTransport>(false, std::make_shared<TSocket>("127.0.0.1", listener_->getPort()),
                                                 "inet");
        transport->addHeaders(headersForService(service("zove.dmgr", 0)));
        transport->addHeaders(headersForDevice(platform_.device));
        // The transport's own generated id is sent as a header, so the peer's expected request can
        // name it exactly.
        transport->setHeader("x-zove-connection-id", transport->getConnectionId());
        return transport;
    }

    orbelletest::Watchdog watchdog_{std::chrono::seconds(60), "handshake"};
    orbelletest::TempFolder folder_;
    // Members initialise in declaration order, so folder_ must stay above platform_, which takes
    // its path.
    orbelletest::TestPlatform platform_{folder_.path()};
    // Declared after platform_ and torn down before it; every server handshake in a test consults
    // this instance.
    FakeDirectory directory_;
    std::shared_ptr<TServerSocket> listener_;
};

// ---- the connecting side ----------------------------------------------------

struct StatusCase {
    std::string statusLine;
    bool accepted;
    // The text after the status code that the client's error message must quote; empty when the
    // line ends after the code.
    std::string reason;
};

TEST_F(HandshakeTest, ClientAcceptsOnly2xxAnswers) {
    // The cases sit on both edges of the accepted range, 199/200 and 299/300, and the last one
    // shows that a code followed only by a space gives an empty reason.
    const std::vector<StatusCase> cases = {
        {"HTTP/1.0 200 Accepted", true, ""},
        {"HTTP/1.0 204 No Content", true, ""},
        {"HTTP/1.0 299 Odd", true, ""},
        {"HTTP/1.0 199 Early", false, "Early"},
        {"HTTP/1.0 300 Moved away", false, "Moved away"},
        {"HTTP/1.0 401 Fail", false, "Fail"},
        {"HTTP/1.0 401 ", false, ""},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.statusLine);
        auto client = ourClient();
        // The peer captures c by reference, which holds because peer.get() is reached within the
        // same iteration. After answering, it drains until the client closes, so its side never
        // closes first.
        auto peer = std::async(std::launch::async, [&] {
            auto accepted = listener_->accept();
            std::string request = readHead(*accepted);
            writeAll(*accepted, c.statusLine + "\r\n\r\n");
            std::string after = readToEnd(*accepted);
            return request;
        });
        if (c.accepted) {
            EXPECT_NO_THROW(client->open());
        } else {
            try {
                client->open();
                ADD_FAILURE() << "accepted";
            } catch (const TTransportException& e) {
                EXPECT_EQ(e.getType(), TTransportException::UNKNOWN);
                // The message is built as prefix, reason, then id; for "HTTP/1.0 300 Moved away"
                // it reads "Server rejected handshake: Moved away for connection id: ios_…".
                EXPECT_EQ(std::string(e.what()),
                          "Server rejected handshake: " + c.reason + " for connection id: " + client->getConnectionId());
            }
        }
        // The client must close before peer.get(), because the peer's readToEnd only returns once
        // the client's side is closed; the reverse order would deadlock.
        client->close();
        const std::string request = peer.get();
        // The headers appear in name order, not in the order ourClient added them. The version is
        // 0 because service() leaves Description::version at its default.
        EXPECT_EQ(request, "POST /tidelink HTTP/1.0\r\n"
                           "x-zove-connection-id: " + client->getConnectionId() + "\r\n"
                           "x-zove-dev-name: Test Phone\r\n"
                           "x-zove-dev-type: 1\r\n"
                           "x-zove-dev-uuid: phone-uuid-0001\r\n"
                           "x-zove-svc-name: zove.dmgr name\r\n"
                           "x-zove-svc-uuid: zove.dmgr\r\n"
                           "x-zove-svc-version: 0\r\n"
                           "\r\n");
    }
}

TEST_F(HandshakeTest, ClientChannelAppConnectionAndPassThrough) {
    struct Case {
        const char* name;
        std::string response;
        bool askForAppConnection;
        std::string expectedChannel;
        // A non-empty failure text means open must throw exactly this message.
        std::string expectedFailure;  // empty: open succeeds
        std::string expectedAppInfo;
    };
    // An empty x-zove-channel value keeps the constructor's "inet" just as a missing header does.
    // Only a client that asked for an app connection requires a non-empty x-zove-app-conn-info.
    const std::vector<Case> cases = {
        {"no channel header keeps inet", "HTTP/1.0 200 Accepted\r\n\r\n", false, "inet", "", ""},
        {"empty channel keeps inet", "HTTP/1.0 200 Accepted\r\nx-zove-channel:\r\n\r\n", false, "inet", "", ""},
        {"received channel replaces it", "HTTP/1.0 200 Accepted\r\nx-zove-channel: cloud\r\n\r\n", false, "cloud", "",
         ""},
        {"app connection without its info", "HTTP/1.0 200 Accepted\r\n\r\n", true, "inet",
         "Did not get the direct connection info.", ""},
        {"app connection with an empty info", "HTTP/1.0 200 Accepted\r\nx-zove-app-conn-info: \r\n\r\n", true, "inet",
         "Did not get the direct connection info.", ""},
        {"app connection with its info",
         "HTTP/1.0 200 Accepted\r\nx-zove-app-conn-info: inet://10.0.0.2:4433#securePort\r\n\r\n", true, "inet", "",
         "inet://10.0.0.2:4433#securePort"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = ourClient();
        if (c.askForAppConnection) {
            // Only this request header makes a missing or empty connection-info header a failure
            // of open.
            client->setHeader("x-zove-app-conn", "true");
        }
        auto peer = std::async(std::launch::async, [&] {
            auto accepted = listener_->accept();
            readHead(*accepted);
            // The first bytes of the remote-procedure stream travel with the head.
            writeAll(*accepted, c.response + "\x80\x01reply");
            // This reads the four bytes the client writes after open; in the failing cases the
            // client closes first, this read throws, and the catch around peer.get() below absorbs
            // it.
            std::string fromClient = readExactly(*accepted, 4);
            readToEnd(*accepted);
            return fromClient;
        });
        if (c.expectedFailure.empty()) {
            client->open();
            EXPECT_EQ(client->getChannel(), c.expectedChannel);
            EXPECT_EQ(client->getAppConnectionInfo(), c.expectedAppInfo);
            // Seven bytes, two prefix bytes plus "reply", must reach the caller intact after open,
            // which shows the client's head parsing kept them.
            EXPECT_EQ(readExactly(*client, 7), "\x80\x01reply");
            writeAll(*client, "call");
            // Closing before peer.get() lets the peer's readToEnd finish.
            client->close();
            EXPECT_EQ(peer.get(), "call");
        } else {
            try {
                client->open();
                ADD_FAILURE() << "accepted";
            } catch (const TTransportException& e) {
                EXPECT_EQ(std::string(e.what()), c.expectedFailure);
            }
            client->close();
            // peer.get() rethrows whatever the peer thread threw; only a transport exception is
            // expected, from the read that found the connection closed.
            try {
                peer.get();
            } catch (const TTransportException&) {
            }
        }
    }
}

// A reply that is not an HTTP status line makes open throw a protocol exception with INVALID_DATA,
// unlike a well-formed non-2xx answer, which gives a transport exception.
TEST_F(HandshakeTest, ClientFailsOnAMalformedAnswer) {
    auto client = ourClient();
    auto peer = std::async(std::launch::async, [&] {
        auto accepted = listener_->accept();
        readHead(*accepted);
        writeAll(*accepted, "SSH-2.0-OpenSSH\r\n\r\n");
        readToEnd(*accepted);
    });
    try {
        client->open();
        FAIL() << "accepted";
    } catch (const apache::thrift::protocol::TProtocolException& e) {
        EXPECT_EQ(e.getType(), apache::thrift::protocol::TProtocolException::INVALID_DATA);
    }
    client->close();
    peer.get();
}

// ---- the accepting side ------------------------------------------------------

struct ServerResult {
    // What the raw client read back until the server closed; empty when the server never answered.
    std::string response;
    std::string error;  // what open() threw, if anything
    std::string connectionId;
    std::string channel;
    std::string after;  // what the server read after its handshake
};

// Unlike the client tests, serve drives our accepting side against a raw socket that plays the
// remote client byte for byte.
class ServerSideTest : public HandshakeTest {
protected:
    // Sends `request` (and whatever follows it) from a raw client; our server
    // runs its handshake and then reads `afterBytes` bytes.
    // `inspect` sees our server while its connection is still open.
    ServerResult serve(const std::string& request, size_t afterBytes = 0,
                       const std::function<void(TTidelinkTransport&)>& inspect = {}) {
        // The whole request is written before accept is called; the system queues the connection
        // and holds its bytes, so one thread is enough for both ends.
        auto raw = std::make_shared<TSocket>("127.0.0.1", listener_->getPort());
        raw->open();
        writeAll(*raw, request);
        ServerResult result;
        auto accepted = listener_->accept();
        // true selects the accepting role. The empty channel means any channel the transport
        // reports afterwards came from the client's head.
        server_ = std::make_shared<TTidelinkTransport>(true, accepted, "");
        try {
            // A failing open is recorded, not propagated, so the test can still read what, if
            // anything, was sent back before the close.
            server_->open();
            result.after = readExactly(*server_, afterBytes);
        } catch (const std::exception& e) {
            result.error = e.what();
        }
        // The id and channel are read even after a failed open, which shows what the transport
        // holds in that state.
        result.connectionId = server_->getConnectionId();
        result.channel = server_->getChannel();
        if (inspect) {
            inspect(*server_);
        }
        // Closing the server ends the raw client's readToEnd below, so the response holds exactly
        // what the handshake wrote.
        server_->close();
        result.response = readToEnd(*raw);
        raw->close();
        return result;
    }

    // Kept after serve returns so a test can query the closed transport's headers afterwards.
    std::shared_ptr<TTidelinkTransport> server_;
};

const std::string kRequestLine = "POST /tidelink HTTP/1.0\r\n";

TEST_F(ServerSideTest, AcceptsAndAdoptsTheClientsIdAndChannel) {
    directory_.services = {service("other", 9), service("zove.dmgr", 0)};
    // The length is passed explicitly because the bytes include zeros, and a plain C-string
    // constructor would stop at the first one.
    const std::string rpc("\x80\x01\x00\x01\x00\x00\x00\x11getDeviceServices", 25);
    // Two x-zove-connection-id lines check which copy wins. The stream bytes follow the blank line
    // in the same write, so the server's head reader sees them at once.
    ServerResult result = serve(kRequestLine +
                                    "x-zove-channel: inet\r\n"
                                    "x-zove-connection-id: ios_17\r\n"
                                    "x-zove-connection-id: ios_18\r\n"
                                    "x-zove-dev-uuid: tv-1\r\n"
                                    "x-zove-svc-uuid: zove.dmgr\r\n\r\n" +
                                    rpc,
                                rpc.size());
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.response, "HTTP/1.0 200 Accepted\r\n\r\n");
    EXPECT_EQ(result.connectionId, "ios_17") << "the first of two equal headers counts";
    EXPECT_EQ(result.channel, "inet");
    EXPECT_EQ(result.after, rpc) << "the head reader took bytes of the stream behind it";
    // The directory is asked once per handshake, with the local platform's uuid rather than the
    // caller's "tv-1".
    EXPECT_EQ(directory_.calls, 1);
    EXPECT_EQ(directory_.askedFor, "phone-uuid-0001");
}

TEST_F(ServerSideTest, RefusalsAndFailures) {
    struct Case {
        const char* name;
        std::vector<Description> services;
        std::exception_ptr directoryFailure;
        std::string request;
        std::string response;  // what the client reads back
        // True only when open itself throws; a refusal that still answers with a status counts as
        // a completed open.
        bool openFails;
    };
    const std::string both = "x-zove-dev-uuid: tv-1\r\nx-zove-svc-uuid: zove.secret\r\n\r\n";
    // A refusal's message has its CR and LF each replaced by a space, so it cannot end the status
    // line early. A transport error without a status gets 500. Any other exception, or a head that
    // cannot be parsed, gets no answer at all.
    const std::vector<Case> cases = {
        {"no device uuid", {}, nullptr, kRequestLine + "x-zove-svc-uuid: zove.dmgr\r\n\r\n",
         "HTTP/1.0 401 Fail\r\n\r\n", false},
        {"no service uuid", {}, nullptr, kRequestLine + "x-zove-dev-uuid: tv-1\r\n\r\n", "HTTP/1.0 401 Fail\r\n\r\n",
         false},
        {"authenticated service over plain TCP", {service("zove.secret", 9)}, nullptr, kRequestLine + both,
         "HTTP/1.0 401 Fail\r\n\r\n", false},
        {"a client's cloud channel changes nothing", {service("zove.secret", 9)}, nullptr,
         kRequestLine + "x-zove-channel: cloud\r\n" + both, "HTTP/1.0 401 Fail\r\n\r\n", false},
        {"encryption alone needs no check", {service("zove.secret", 1)}, nullptr, kRequestLine + both,
         "HTTP/1.0 200 Accepted\r\n\r\n", false},
        {"refusal with its own status", {},
         std::make_exception_ptr(HandshakeRefusal("service not found: zove.secret\r\nx-zove-rlabel: X", 404)),
         kRequestLine + both, "HTTP/1.0 404 service not found: zove.secret  x-zove-rlabel: X\r\n\r\n", false},
        {"transport error without a status", {}, std::make_exception_ptr(TTidelinkTransportError("refused")),
         kRequestLine + both, "HTTP/1.0 500 refused\r\n\r\n", false},
        {"other failure: no answer", {}, std::make_exception_ptr(std::runtime_error("registrar down")),
         kRequestLine + both, "", true},
        {"header line without a colon: no answer", {}, nullptr, kRequestLine + "x-zove-dev-uuid tv-1\r\n\r\n", "", true},
        {"not a request: no answer", {}, nullptr, "SSH-2.0-OpenSSH_9.2\r\n\r\n", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both fields are set for every case because directory_ outlives the loop; a failure left
        // over from an earlier case would otherwise be rethrown.
        directory_.services = c.services;
        directory_.failure = c.directoryFailure;
        ServerResult result = serve(c.request);
        EXPECT_EQ(result.response, c.response);
        // Streaming the error shows its text whenever the expectation fails.
        EXPECT_EQ(!result.error.empty(), c.openFails) << result.error;
    }
}

// A peer's head at debug level: the token it sends, in any spelling the
// parser takes, never reaches the log; heads the parser refuses are answered
// 400 and leave nothing of the secret either.
TEST_F(ServerSideTest, TheTokenNeverReachesTheLog) {
    using namespace std::string_literals;
    const std::string secret = "S3CR3T-T0K3N";
    struct Case {
        std::string line;
        std::string response;
    };
    // The first five spellings, with spaces, a tab or a form feed around the name or colon, are
    // all accepted and yield the bare secret. A NUL or a control character inside the name gets
    // 400.
    const std::vector<Case> cases = {
        {" x-zove-dev-token: " + secret, "HTTP/1.0 200 Accepted\r\n\r\n"},
        {"x-zove-dev-token : " + secret, "HTTP/1.0 200 Accepted\r\n\r\n"},
        {"\tx-zove-dev-token:" + secret, "HTTP/1.0 200 Accepted\r\n\r\n"},
        {"x-zove-dev-token\f:" + secret, "HTTP/1.0 200 Accepted\r\n\r\n"},
        {"x-zove-dev-token: " + secret, "HTTP/1.0 200 Accepted\r\n\r\n"},
        {"x-zove-dev-\0token: "s + secret, "HTTP/1.0 400 Bad header name\r\n\r\n"},
        {"x-zove-dev-token\x01: " + secret, "HTTP/1.0 400 Bad header name\r\n\r\n"},
    };
    // One service with security 0 lets the accepted cases pass, so only the token line decides
    // between 200 and 400.
    directory_.services = {service("zove.dmgr", 0)};
    for (const Case& c : cases) {
        // PrintToString escapes the NUL and control characters, so the trace stays readable.
        SCOPED_TRACE(::testing::PrintToString(c.line));
        // A fresh capture per case keeps each log count tied to one head.
        orbelletest::LogCapture log;
        std::string token;
        ServerResult result = serve(kRequestLine + "x-zove-dev-uuid: tv-1\r\n" + c.line +
                                        "\r\nx-zove-svc-uuid: zove.dmgr\r\n\r\n",
                                    0, [&](TTidelinkTransport& server) {
                                        // The header is read while the connection is still open,
                                        // through serve's inspect hook.
                                        token = getValueOrDefault(server.getIncomingHeaders(), "x-zove-dev-token", "");
                                    });
        EXPECT_EQ(result.response, c.response);
        // Only accepted heads are checked for the parsed token and for exactly one "request
        // recv'd" entry; a refused head has no token to compare.
        if (c.response.find(" 200 ") != std::string::npos) {
            EXPECT_EQ(token, secret) << "the parser took the line as the token";
            EXPECT_EQ(log.count("request recv'd"), 1u);
        }
        // This holds for every case, refused or not.
        EXPECT_EQ(log.count(secret), 0u);
    }
}

// The accepting side does not make up an id or channel when the client sends none; it reports both
// as empty.
TEST_F(ServerSideTest, MissingConnectionIdBecomesEmpty) {
    ServerResult result = serve(kRequestLine + "x-zove-dev-uuid: tv-1\r\nx-zove-svc-uuid: zove.dmgr\r\n\r\n");
    EXPECT_EQ(result.response, "HTTP/1.0 200 Accepted\r\n\r\n");
    EXPECT_EQ(result.connectionId, "");
    EXPECT_EQ(result.channel, "");
}

TEST_F(ServerSideTest, DeviceOfTheCallerFromItsHeaders) {
    const std::string full = kRequestLine +
                             "x-zove-account-hint: hint\r\n"
                             "x-zove-channel: inet\r\n"
                             "x-zove-connection-metadata: { \"securePort\": 16016, \"unsecurePort\": 16000 }\r\n"
                             "x-zove-dev-name: Living Room\r\n"
                             "x-zove-dev-type: 5\r\n"
                             "x-zove-dev-uuid: tv-1\r\n"
                             "x-zove-svc-hash: 0123456789\r\n"
                             "x-zove-svc-uuid: zove.dmgr\r\n"
                             "x-zove-zove-dev-type: A1B2\r\n\r\n";
    WSocketFactory factory(tideplay::defaultConnectionOptions());
    Device device;
    std::string hash;
    // The peer's address becomes the route's ipv4, the route is filed under the channel's name,
    // and its ports come from the JSON in x-zove-connection-metadata. x-zove-zove-dev-type becomes
    // the capability "zove-device-type".
    serve(full, 0, [&](TTidelinkTransport& server) { server.getDeviceInfoFromHeader(factory, device, hash); });
    EXPECT_EQ(hash, "0123456789");
    EXPECT_EQ(device.uuid, "tv-1");
    EXPECT_EQ(device.friendlyName, "Living Room");
    EXPECT_EQ(device.deviceType, 5);
    EXPECT_TRUE(device.__isset.accountHint);
    EXPECT_EQ(device.accountHint, "hint");
    ASSERT_TRUE(device.__isset.exInfo);
    ASSERT_TRUE(device.exInfo.__isset.capabilities);
    EXPECT_EQ(device.exInfo.capabilities.entries, (std::map<std::string, std::string>{{"zove-device-type", "A1B2"}}));
    ASSERT_TRUE(device.__isset.routes);
    ASSERT_EQ(device.routes.count("inet"), 1u);
    const Route& route = device.routes.at("inet");
    EXPECT_EQ(route.ipv4, "127.0.0.1");
    EXPECT_EQ(route.securePort, 16016);
    EXPECT_EQ(route.unsecurePort, 16000);

    // An older device sends no services hash: nothing changes.
    serve(kRequestLine + "x-zove-dev-uuid: tv-1\r\nx-zove-dev-type: 5\r\nx-zove-svc-uuid: zove.dmgr\r\n\r\n");
    Device untouched;
    untouched.friendlyName = "kept";
    hash = "stale";
    server_->getDeviceInfoFromHeader(factory, untouched, hash);
    EXPECT_EQ(hash, "");
    EXPECT_EQ(untouched.friendlyName, "kept");
    EXPECT_FALSE(untouched.__isset.routes);

    struct Broken {
        std::string headers;
        std::string failure;
    };
    // Once a hash is present, a missing uuid or channel surfaces as a failing map lookup, and a
    // non-numeric device type as a parse error quoting the value.
    for (const Broken& b : {Broken{"x-zove-dev-uuid: tv-1\r\nx-zove-dev-type: 5\r\n", "map::at:  key not found"},
                            Broken{"x-zove-channel: inet\r\nx-zove-dev-type: 5\r\n", "map::at:  key not found"},
                            Broken{"x-zove-channel: inet\r\nx-zove-dev-uuid: tv-1\r\nx-zove-dev-type: tv\r\n",
                                   "Failed to parse as integer: tv"}}) {
        serve(kRequestLine + b.headers + "x-zove-svc-hash: h\r\nx-zove-svc-uuid: zove.dmgr\r\n\r\n");
        Device device2;
        try {
            server_->getDeviceInfoFromHeader(factory, device2, hash);
            ADD_FAILURE() << b.headers << ": accepted";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), b.failure);
        }
    }

    // Only the uuid is required; a missing name gives "" and a missing version gives 0.
    serve(kRequestLine + "x-zove-svc-uuid: zove.dmgr\r\n\r\n");
    Description requested = descriptionFromHeaders(*server_);
    EXPECT_EQ(requested.sid, "zove.dmgr");
    EXPECT_EQ(requested.friendlyName, "");
    EXPECT_EQ(requested.version, 0);
    serve(kRequestLine + "x-zove-svc-name: DM\r\nx-zove-svc-uuid: zove.dmgr\r\nx-zove-svc-version: 2\r\n\r\n");
    requested = descriptionFromHeaders(*server_);
    EXPECT_EQ(requested.friendlyName, "DM");
    EXPECT_EQ(requested.version, 2);
    serve(kRequestLine + "x-zove-svc-version: two\r\n\r\n");
    // For this head, which has no svc-uuid and a non-numeric version, descriptionFromHeaders
    // throws std::out_of_range.
    EXPECT_THROW(descriptionFromHeaders(*server_), std::out_of_range);
    // A version that is none refuses the head before anyone reads it.
    EXPECT_EQ(serve(kRequestLine + "x-zove-svc-uuid: zove.dmgr\r\nx-zove-svc-version: two\r\n\r\n").response,
              "HTTP/1.0 400 Bad version\r\n\r\n");
}

// ---- both sides of ours over TLS ----------------------------------------------

class TlsHandshakeTest : public HandshakeTest {
protected:
    void SetUp() override {
        ignoreBrokenPipeSignal();
        // Port 0 again; the real port can only be read through TServerSocket, so the cast assumes
        // the secure factory returns one and yields null otherwise.
        tlsListener_ = makeSecureServerSocket(0, true);
        tlsListener_->listen();
        port_ = std::dynamic_pointer_cast<TServerSocket>(tlsListener_)->getPort();
    }
    void TearDown() override { tlsListener_->close(); }

    struct Outcome {
        std::string clientError;
        std::string serverStatus;
    };

    // The remote uuid and target service are what the client's own certificate check works from.
    // Outcome's serverStatus is "200" only when the client's open succeeded.
    Outcome connect(const Description& target, const std::string& channelHeader = "") {
        auto socket = makeSecureClientSocket("127.0.0.1", port_, true);
        auto client = std::make_shared<TTidelinkTransport>(false, socket, "inet");
        client->addHeaders(headersForService(target));
        client->addHeaders(headersForDevice(platform_.device));
        if (!channelHeader.empty()) {
            client->setHeader("x-zove-channel", channelHeader);
        }
        client->setRemoteDeviceUuid("tv-1");
        client->setTargetService(target);
        EXPECT_TRUE(client->isSecure());

        // The server thread's result is only joined, not checked, so get() makes sure one
        // connection ends before the next begins.
        auto server = std::async(std::launch::async, [&] {
            auto accepted = tlsListener_->accept();
            TTidelinkTransport transport(true, accepted, "");
            EXPECT_TRUE(transport.isSecure());
            try {
                transport.open();
                return std::string("answered");
            } catch (const std::exception& e) {
                return std::string("failed: ") + e.what();
            }
        });
        Outcome outcome;
        try {
            client->open();
            outcome.serverStatus = "200";
        } catch (const TTransportException& e) {
            outcome.clientError = e.what();
        }
        // The client closes first so a server still in its handshake sees the close and its thread
        // can return.
        client->close();
        server.get();
        return outcome;
    }

    std::shared_ptr<TServerTransport> tlsListener_;
    int port_ = 0;
};

TEST_F(TlsHandshakeTest, PinnedKeyChecksOnBothSides) {
    orbelletest::LogCapture log;
    // Encryption without authentication: no certificate check anywhere.
    directory_.services = {service("zove.enc", 1)};
    // Security 1 on both ends means neither side checks a certificate, so the connection opens.
    Outcome plain = connect(service("zove.enc", 1));
    EXPECT_EQ(plain.clientError, "");

    // The client refuses a server it cannot verify: no pinned key, one
    // refresh, then false.
    Outcome refused = connect(service("zove.auth", 9));
    EXPECT_EQ(refused.clientError, "Client rejected handshake: Server certificate validation failed");
    EXPECT_EQ(log.count("Refresh failed"), 1u);
    EXPECT_EQ(log.count("Authentication data provider is not set"), 1u);

    // The server refuses a client of an authenticated service, whatever
    // channel the client claims.
    directory_.services = {service("zove.auth", 9)};
    // Each element is copied into a std::string, which SCOPED_TRACE and connect take directly.
    for (const std::string channel : {"", "cloud"}) {
        SCOPED_TRACE(channel);
        // The client asks for security 1, so it skips its own check, but the server's directory
        // lists the service with 9 and answers 401 Fail. The prefix check with rfind at 0 allows
        // for the random id.
        Outcome served = connect(service("zove.auth", 1), channel);
        EXPECT_EQ(served.clientError.rfind("Server rejected handshake: Fail for connection id: ios_", 0), 0u)
            << served.clientError;
    }

    // A plain, never-opened TSocket has no TLS keys, so both halves come back null and the lack is
    // logged.
    auto keys = transport_keys(std::make_shared<TSocket>("127.0.0.1", 1));
    EXPECT_FALSE(keys.first);
    EXPECT_FALSE(keys.second);
    EXPECT_GE(log.count("SSL transport has no public keys"), 1u);
}

// ---- utilities ------------------------------------------------------------------

TEST(TransportUtil, HeaderMapsFromRecords) {
    Description d = service("zove.thin.pl", 1);
    d.version = -3;
    // A negative version is written as signed decimal, and the security value adds no header.
    EXPECT_EQ(headersForService(d), (HeaderMap{{"x-zove-svc-uuid", "zove.thin.pl"},
                                               {"x-zove-svc-name", "zove.thin.pl name"},
                                               {"x-zove-svc-version", "-3"}}));
    Device device;
    device.uuid = "u";
    device.friendlyName = "n";
    device.deviceType = 1234567;
    EXPECT_EQ(headersForDevice(device),
              (HeaderMap{{"x-zove-dev-uuid", "u"}, {"x-zove-dev-name", "n"}, {"x-zove-dev-type", "1234567"}}));
    // The format is "sid:", the sid, then ",aa:y"; an empty sid leaves nothing between the colon
    // and the comma.
    EXPECT_EQ(makeVerifiedData(""), "sid:,aa:y");
    EXPECT_EQ(makeVerifiedData("zove.thin.pl"), "sid:zove.thin.pl,aa:y");
}

TEST(TransportUtil, ConnectionIdsLeaveTheProcessRandomSequenceAlone) {
    // The first value after seeding is recorded, then the seed is set again, so the later random()
    // call shows whether id generation consumed any of the shared sequence.
    srandom(1234);
    const long expected = random();
    srandom(1234);
    // Constructing the transport also generates an id, so it falls inside the check too.
    TTidelinkTransport transport(false, std::make_shared<apache::thrift::transport::TMemoryBuffer>(), "unx");
    const std::regex format("ios_[0-9]{1,4}");
    std::set<std::string> ids;
    for (int i = 0; i < 2000; ++i) {
        std::string id = transport.generateConnectionId();
        ASSERT_TRUE(std::regex_match(id, format)) << id;
        // The number after "ios_" stays within 0 to 8191, which fits the four-digit pattern.
        ASSERT_LE(std::stoi(id.substr(4)), 8191) << id;
        ids.insert(id);
    }
    EXPECT_EQ(random(), expected);
    // More than 1000 distinct ids out of 2000 shows the generator varies, without demanding that
    // every id be unique.
    EXPECT_GT(ids.size(), 1000u);
    EXPECT_TRUE(std::regex_match(transport.getConnectionId(), format));
}

TEST(TransportUtil, ConnectionLogLine) {
    Description d = service("zove.dmgr", 0);
    // With a null transport, both the channel and the connection id print as "null". A reason
    // follows after a space.
    EXPECT_EQ(connectionLogText(nullptr, CONNECTION_FAILED, d, "me", "tv", "No route"),
              "failed null:unsecured connection:null from device:me for service:zove.dmgr to device:tv No route");
    TTidelinkTransport transport(false, std::make_shared<apache::thrift::transport::TMemoryBuffer>(), "unx");
    // The code 7 prints as "unknown". An empty reason still leaves the trailing space after the
    // device.
    EXPECT_EQ(connectionLogText(&transport, 7, d, "a", "b", ""),
              "unknown unx:unsecured connection:" + transport.getConnectionId() +
                  " from device:a for service:zove.dmgr to device:b ");
    orbelletest::LogCapture log;
    logConnectionId("ttmgr", &transport, CONNECTION_OUTGOING, d, "a", "b", "x");
    ASSERT_EQ(log.count(":I:tideplay:ttmgr:outgoing unx:unsecured connection:"), 1u);
}

// A null inner transport is refused at construction, and the exception message names the member
// that was missing.
TEST(TransportUtil, ATransportNeedsAnInnerTransport) {
    try {
        TTidelinkTransport transport(false, nullptr, "inet");
        FAIL() << "constructed";
    } catch (const InternalException& e) {
        EXPECT_STREQ(e.what(), "transport_");
    }
}

} // namespace
