// Both roles of the handshake against peers that are not ours: a python3
// client and curl against our accepting side, a python3 server against our
// connecting side. Everything runs on loopback.


#include "interfaces/devicemanager/DeviceManager.h"
#include "sdk/cpp/core/ExternalPorts.h"
#include "sdk/cpp/core/LocalServiceDirectory.h"
#include "sdk/cpp/core/TTidelinkTransport.h"
#include "sdk/cpp/core/HandshakeHeaderMaps.h"
#include "sdk/cpp/core/BrokenPipeSignal.h"
#include "sdk/cpp/core/WSocketFactory.h"
#include "sdk/thrift/core/LimitedBinaryProtocolFactory.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"
#include "support/TestPlatform.h"
#include "support/Watchdog.h"

#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TTransportException.h>

#include <gtest/gtest.h>

#include <future>

using apache::thrift::transport::TServerSocket;
using apache::thrift::transport::TTransportException;
using namespace tidelink::service;

namespace {

// Path to the Python peer script, taken from a build-time macro.
const std::string kPeer = std::string(HANDSHAKE_PEER_SCRIPT);

// Runs the peer script under /usr/bin/env so that PYTHONPATH points at GEN_PY_DIR. For example,
// python({"client", "5000", "zove.dmgr"}) gives env PYTHONPATH=... /usr/bin/python3 <script>
// client 5000 zove.dmgr.
std::vector<std::string> python(std::vector<std::string> arguments) {
    std::vector<std::string> argv = {"/usr/bin/env", std::string("PYTHONPATH=") + GEN_PY_DIR, "/usr/bin/python3",
                                     kPeer};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

// Installs itself as the local service directory for the fixture's lifetime and uninstalls itself
// on destruction; whatever device is asked about, the answer is a single "zove.dmgr" service.
class Directory : public LocalServiceDirectory {
public:
    Directory() { install(this); }
    ~Directory() override { install(nullptr); }
    std::vector<Description> getServicesByDevice(const Device&) override {
        Description dmgr;
        dmgr.sid = "zove.dmgr";
        return {dmgr};
    }
};

// Gives the fixed answer the Python client prints: uuid "our-phone" and sids in the order
// "zove.dmgr", "cb_1", which the RESULT line in PythonClientAgainstOurServer must match exactly.
class DeviceManagerHandler : public DeviceManagerNull {
public:
    void getDeviceServices(DeviceServices& result) override {
        result.device.uuid = "our-phone";
        Description dmgr;
        dmgr.sid = "zove.dmgr";
        Description callback;
        callback.sid = "cb_1";
        result.services = {dmgr, callback};
    }
};

// Our accepting side: a dual-stack listener from the socket factory; each
// connection runs the server handshake and then, when asked, serves the
// device manager until the peer leaves.
class OurServer {
public:
    // The socket factory call sees an external plain port of 0, and the saved value is restored
    // right afterwards so the rest of the process keeps seeing it. port() then reports the port
    // the listener actually ended on.
    explicit OurServer(bool serveCalls) : serveCalls_(serveCalls) {
        const int32_t saved = externalPlainPort();
        setExternalPlainPort(0);
        listener_ = std::dynamic_pointer_cast<TServerSocket>(
            WSocketFactory(tideplay::defaultConnectionOptions()).getServerTransport(Endpoint(InetEndpoint("localhost", 0))));
        setExternalPlainPort(saved);
        listener_->listen();
    }
    ~OurServer() { listener_->close(); }

    int port() const { return listener_->getPort(); }

    // Handles one connection; answers the incoming headers it saw.
    std::future<HeaderMap> acceptOne() {
        return std::async(std::launch::async, [this] {
            // The accept blocks on the async thread until a peer connects; true selects the server
            // role of the handshake.
            auto transport = std::make_shared<TTidelinkTransport>(true, listener_->accept(), "");
            try {
                // A rejected handshake throws. The transport is closed and the headers seen so far
                // are still returned, so a refused connection can be checked the same way as an
                // accepted one.
                transport->open();
            } catch (const std::exception&) {
                transport->close();
                return transport->getIncomingHeaders();
            }
            if (serveCalls_) {
                // After an accepted handshake, device manager calls are served on the same
                // transport until process returns false or the transport throws because the peer
                // left; that exception is the normal end of the connection.
                auto protocol = tidelink::service::LimitedBinaryProtocolFactory().getProtocol(transport);
                DeviceManagerProcessor processor(std::make_shared<DeviceManagerHandler>());
                try {
                    while (processor.process(protocol, protocol, nullptr)) {
                    }
                } catch (const TTransportException&) {
                }
            }
            transport->close();
            return transport->getIncomingHeaders();
        });
    }

private:
    bool serveCalls_;
    std::shared_ptr<TServerSocket> listener_;
};

class HandshakeInteropTest : public ::testing::Test {
protected:
    void SetUp() override { ignoreBrokenPipeSignal(); }

    // Members are initialized in declaration order, so folder_ must stay above platform_, which is
    // built from its path.
    orbelletest::Watchdog watchdog_{std::chrono::seconds(90), "handshake interop"};
    orbelletest::TempFolder folder_;
    orbelletest::TestPlatform platform_{folder_.path()};
    Directory directory_;
};

TEST_F(HandshakeInteropTest, PythonClientAgainstOurServer) {
    OurServer server(true);
    // Accepting starts before the client is launched, so the server thread is already waiting when
    // the peer connects.
    auto served = server.acceptOne();
    auto result = orbelletest::run(python({"client", std::to_string(server.port()), "zove.dmgr"}));
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("STATUS HTTP/1.0 200 Accepted"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(R"(RESULT {"uuid": "our-phone", "sids": ["zove.dmgr", "cb_1"]})"), std::string::npos)
        << result.output;
    // The server saw the Python client's own connection id and device uuid.
    HeaderMap seen = served.get();
    EXPECT_EQ(seen.at("x-zove-connection-id"), "ios_4242");
    EXPECT_EQ(seen.at("x-zove-dev-uuid"), "python-peer");

    // With --no-device the client sends no device headers and must get 401. Calling get() waits
    // for the server thread, so it finishes before server is destroyed.
    auto refused = server.acceptOne();
    result = orbelletest::run(python({"client", std::to_string(server.port()), "zove.dmgr", "--no-device"}));
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("STATUS HTTP/1.0 401 Fail"), std::string::npos) << result.output;
    refused.get();
}

TEST_F(HandshakeInteropTest, CurlAgainstOurServer) {
    // Calls are not served here: after the handshake the server closes, so curl receives only the
    // status response.
    OurServer server(false);
    struct Case {
        std::vector<std::string> headers;
        std::string statusLine;
    };
    // The second case sends no x-zove-dev-uuid and no connection id, and is refused with 401.
    const std::vector<Case> cases = {
        {{"x-zove-svc-uuid: zove.dmgr", "x-zove-dev-uuid: curl-device", "x-zove-connection-id: ios_7"},
         "HTTP/1.0 200 Accepted"},
        {{"x-zove-svc-uuid: zove.dmgr"}, "HTTP/1.0 401 Fail"},
    };
    for (const Case& c : cases) {
        auto served = server.acceptOne();
        std::vector<std::string> argv = {"curl", "-sS", "-i", "--http1.0", "-X", "POST", "--max-time", "10"};
        for (const std::string& header : c.headers) {
            argv.push_back("-H");
            argv.push_back(header);
        }
        argv.push_back("http://127.0.0.1:" + std::to_string(server.port()) + "/tidelink");
        auto result = orbelletest::run(argv);
        EXPECT_EQ(result.status, 0) << result.output;
        // rfind(..., 0) == 0 is a starts-with check: the output must begin with the status line
        // followed immediately by a blank line, so the response carries no header lines.
        EXPECT_EQ(result.output.rfind(c.statusLine + "\r\n\r\n", 0), 0u) << result.output;
        HeaderMap seen = served.get();
        // curl's own headers travel along and are kept like any other.
        EXPECT_EQ(seen.count("User-Agent"), 1u);
        EXPECT_EQ(seen.at("x-zove-svc-uuid"), "zove.dmgr");
    }
}

TEST_F(HandshakeInteropTest, OurClientAgainstAPythonServer) {
    struct Case {
        std::vector<std::string> arguments;
        std::string failure;  // empty: the call succeeds
    };
    // The empty failure text means the handshake succeeds; "--refuse Fail" makes the Python server
    // reject it with that reason.
    for (const Case& c : {Case{{"server"}, ""}, Case{{"server", "--refuse", "Fail"}, "Server rejected handshake: Fail"}}) {
        orbelletest::ChildProcess peer(python(c.arguments));
        // The peer's first output line announces its listening port as "PORT <n>"; the wait is at
        // most 20 seconds.
        ASSERT_TRUE(peer.waitForOutput("\n", std::chrono::seconds(20))) << peer.output();
        const std::string firstLine = peer.output().substr(0, peer.output().find('\n'));
        ASSERT_EQ(firstLine.rfind("PORT ", 0), 0u) << peer.output();
        // substr(5) skips "PORT ".
        const int port = std::stoi(firstLine.substr(5));

        tideplay::ConnectionOptions options = tideplay::defaultConnectionOptions();
        // Connect and read timeouts of 5000 each, so a silent peer makes the test fail rather than
        // hang.
        options.fromStringMap({{"CONNECT_TIMEOUT", "5000"}, {"READ_TIMEOUT", "5000"}});
        auto socket = WSocketFactory(options).getTransport(Endpoint(InetEndpoint("127.0.0.1", port)));
        // false selects the client role; the "inet" channel is what getChannel reports after a
        // successful open.
        auto transport = std::make_shared<TTidelinkTransport>(false, socket, "inet");
        Description dmgr;
        dmgr.sid = "zove.dmgr";
        dmgr.version = 2;
        transport->addHeaders(headersForService(dmgr));
        transport->addHeaders(headersForDevice(platform_.device));
        // The header carries the transport's own connection id, the same id the rejection message
        // ends with.
        transport->setHeader("x-zove-connection-id", transport->getConnectionId());

        if (c.failure.empty()) {
            transport->open();
            DeviceManagerClient client(tidelink::service::makeBinaryProtocol(transport));
            DeviceServices services;
            client.getDeviceServices(services);
            EXPECT_EQ(services.device.uuid, "python-tv");
            ASSERT_EQ(services.services.size(), 2u);
            EXPECT_EQ(services.services[1].sid, "zove.thin.pl");
            EXPECT_EQ(services.services[1].security, 1);
            EXPECT_EQ(transport->getChannel(), "inet");
        } else {
            try {
                transport->open();
                ADD_FAILURE() << "accepted";
            } catch (const TTransportException& e) {
                // The expected text is the refusal reason, then " for connection id: ", then the
                // id.
                EXPECT_EQ(std::string(e.what()), c.failure + " for connection id: " + transport->getConnectionId());
            }
        }
        transport->close();
        // The peer exits 0 and prints the headers it received; it must have seen the service uuid
        // and printed no PROBLEM line.
        EXPECT_EQ(peer.wait(std::chrono::seconds(20)), 0) << peer.output();
        EXPECT_NE(peer.output().find("\"x-zove-svc-uuid\": \"zove.dmgr\""), std::string::npos) << peer.output();
        EXPECT_EQ(peer.output().find("PROBLEM"), std::string::npos) << peer.output();
    }
}

} // namespace
