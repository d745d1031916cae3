// The client factory against independent peers on loopback: the simulated
// TV (plain and TLS, one connection per client, a refused head) and a
// Python peer that hands out a direct application connection.

#include "interfaces/devicemanager/DeviceManager.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/core/ClientFactory.h"
#include "support/JsonLines.h"
#include "tests/integration/registry/RegistryStack.h"
#include "tests/unit/sdk/cpp/core/StackFixture.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/TestIdentity.h"
#include "support/Watchdog.h"

#include <thrift/transport/TTransportException.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <regex>
#include <thread>

namespace {

using namespace clientfactorytest;
using orbelletest::jsonNumber;
using orbelletest::jsonText;
using orbelletest::linesWith;
using tidelink::service::ClientFactory;
using tidelink::service::ConnectionInfo;
using tidelink::service::Device;
using tidelink::service::DeviceManagerClient;
using tidelink::service::DeviceServices;
using tidelink::service::makeInetRoute;
using tidelink::base::InternalException;

// Waits until the text holds `count` lines with the needle.
bool waitForLines(const std::function<std::string()>& read, const std::string& needle, size_t count) {
    // Up to 500 tries 20 ms apart, about ten seconds, reading the text anew each time.
    for (int i = 0; i < 500; ++i) {
        if (linesWith(read(), needle).size() >= count) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The simulated TV on loopback, unannounced; ended by its pid.
class SimulatedTv {
public:
    // Both ports are 0, so the simulator picks free ones and reports them, with its uuid, on its
    // "ready" line; the second wait lets that line finish. If either wait fails, port stays 0,
    // which each test checks first.
    SimulatedTv(const std::string& folder, const std::vector<std::string>& faults = {})
        : log_(folder + "/tv.log"), child_(command(log_, faults)) {
        if (child_.waitForOutput("\"ready\"", std::chrono::seconds(20)) &&
            child_.waitForOutput("\n", std::chrono::seconds(2))) {
            const std::string ready = child_.output();
            port = jsonNumber(ready, "port");
            tlsPort = jsonNumber(ready, "tls_port");
            uuid = jsonText(ready, "uuid");
        }
    }

    std::string log() const { return orbelletest::readFile(log_); }

    int port = 0;
    int tlsPort = 0;
    std::string uuid;

private:
    // Each fault is passed as its own "--fault" pair.
    static std::vector<std::string> command(const std::string& log, const std::vector<std::string>& faults) {
        std::vector<std::string> argv{"/usr/bin/python3", SIMTV_SCRIPT, "--listen", "127.0.0.1", "--no-announce",
                                      "--port", "0", "--tls-port", "0", "--log", log,
                                      "--gen-py", SIMTV_GEN_PY, "--gen-py", STACK_GEN_PY};
        for (const auto& fault : faults) {
            argv.insert(argv.end(), {"--fault", fault});
        }
        return argv;
    }

    std::string log_;
    orbelletest::ChildProcess child_;
};

class ClientFactoryPeerTest : public StackFixture {
protected:
    // The real registrar: a device it does not know is reached through the
    // routes the caller gives.
    registrystack::RunningRegistrar realRegistrar;
    orbelletest::Watchdog watchdog{std::chrono::seconds(90), "client factory against peers"};
};

TEST_F(ClientFactoryPeerTest, ClientsOfTheSimulatedTvPlainAndTlsEachUseOneConnection) {
    orbelletest::LogCapture log;
    SimulatedTv tv(folder.path());
    ASSERT_NE(0, tv.port) << "simulated TV did not start";
    Device device = makeDevice(tv.uuid, {{"inet", makeInetRoute("127.0.0.1", "", tv.port, tv.tlsPort)}});

    const struct {
        const char* name;
        int32_t security;
    } cases[] = {{"plain", 0}, {"TLS", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two rounds for each of the two cases make the four clients the checks below expect.
        for (int round = 0; round < 2; ++round) {
            auto client = ClientFactory::getClient<DeviceManagerClient>(device, makeService("zove.dmgr", c.security),
                                                                        {{"READ_TIMEOUT", "10000"}});
            DeviceServices answer;
            client->getDeviceServices(answer);
            EXPECT_EQ(tv.uuid, answer.device.uuid);
            bool hasPlayer = false;
            for (const auto& service : answer.services) {
                hasPlayer = hasPlayer || service.sid == "zove.thin.pl";
            }
            EXPECT_TRUE(hasPlayer);
        }
    }

    // The TV saw four connections, each with one head and each closed by us.
    auto tvLog = [&tv] { return tv.log(); };
    // Each close is logged only after the client lets go of its connection, so all four are waited
    // for before anything is counted.
    ASSERT_TRUE(waitForLines(tvLog, "\"event\": \"closed\"", 4)) << tv.log();
    const std::string text = tv.log();
    EXPECT_EQ(4u, linesWith(text, "\"event\": \"connection\"").size());
    auto heads = linesWith(text, "\"event\": \"head\"");
    ASSERT_EQ(4u, heads.size());
    for (const auto& head : heads) {
        EXPECT_NE(std::string::npos, head.find("POST /tidelink HTTP/1.0")) << head;
        EXPECT_NE(std::string::npos, head.find("\"x-zove-dev-uuid\": \"phone-uuid-0001\"")) << head;
        EXPECT_NE(std::string::npos, head.find("\"x-zove-svc-uuid\": \"zove.dmgr\"")) << head;
    }
    auto tls = linesWith(text, "\"event\": \"tls\"");
    // Only the two TLS clients logged a TLS event.
    ASSERT_EQ(2u, tls.size());
    for (const auto& line : tls) {
        EXPECT_NE(std::string::npos, line.find("AES256-SHA")) << line;
    }
    // One registrar question per client.
    EXPECT_EQ(4u, log.count(":registrar-svc:getConnectionInfo for : " + tv.uuid));
}

TEST_F(ClientFactoryPeerTest, ARefusedHeadFailsTheScopedClientsConstruction) {
    // The fault makes the TV refuse the head for that service, so getClient throws before a client
    // exists.
    SimulatedTv tv(folder.path(), {"refuse@handshake:zove.dmgr"});
    ASSERT_NE(0, tv.port) << "simulated TV did not start";
    Device device = makeDevice(tv.uuid, {{"inet", makeInetRoute("127.0.0.1", "", tv.port, tv.tlsPort)}});
    try {
        ClientFactory::getClient<DeviceManagerClient>(device, makeService("zove.dmgr", 0), {});
        ADD_FAILURE() << "no failure";
    } catch (const apache::thrift::transport::TTransportException& e) {
        // Any numeric connection id is accepted.
        EXPECT_TRUE(std::regex_match(e.what(), std::regex("Server rejected handshake: Fail for connection id: ios_[0-9]+")))
            << e.what();
    }
}

// The Python head peer; its output lists every head it read.
class HeadPeer {
public:
    // Waits for the ready line as SimulatedTv does; its "ports": [first, second] pair gives the
    // port asked first and the port it then announces.
    explicit HeadPeer(bool announce) : child_(command(announce)) {
        if (child_.waitForOutput("\"ready\"", std::chrono::seconds(20)) &&
            child_.waitForOutput("\n", std::chrono::seconds(2))) {
            std::smatch match;
            const std::string ready = child_.output();
            if (std::regex_search(ready, match, std::regex(R"("ports": \[([0-9]+), ([0-9]+)\])"))) {
                first = std::stoi(match[1].str());
                second = std::stoi(match[2].str());
            }
        }
    }
    std::string output() { return child_.output(); }

    int first = 0;
    int second = 0;

private:
    static std::vector<std::string> command(bool announce) {
        std::vector<std::string> argv{"/usr/bin/python3", HEAD_PEER_SCRIPT};
        if (announce) {
            argv.push_back("--announce");
        }
        return argv;
    }
    orbelletest::ChildProcess child_;
};

TEST_F(ClientFactoryPeerTest, DirectApplicationConnectionAsksFirstThenConnectsToTheAnnouncedPort) {
    HeadPeer peer(true);
    ASSERT_NE(0, peer.first) << "head peer did not start";
    // Both the plain and the TLS port of the route are the first port.
    Device device = makeDevice("big-tv", {{"inet", makeInetRoute("127.0.0.1", "", peer.first, peer.first)}});
    const auto service = makeService("zove.big", 0, 0, tidelink::service::DescriptionFlags::HIGH_BANDWIDTH);
    {
        // Scoped so the client, and with it the connection, is gone before the peer's log is read.
        auto client = ClientFactory::getClient<DeviceManagerClient>(device, service, {{"HIGH_BANDWIDTH", "true"}});
        auto socket = socketUnder(client->getInputProtocol()->getTransport());
        // The client ended up on the announced second port, not the one in the route.
        EXPECT_EQ(peer.second, socket->getPort());
    }
    auto output = [&peer] { return peer.output(); };
    // Two connections: the one that asked, and the direct one.
    ASSERT_TRUE(waitForLines(output, "\"event\": \"closed\"", 2)) << peer.output();
    auto heads = linesWith(peer.output(), "\"event\": \"head\"");
    ASSERT_EQ(2u, heads.size());
    // The first head went to the first port and asked for an application connection; the second
    // went to the announced port and did not.
    EXPECT_NE(std::string::npos, heads[0].find("\"port\": " + std::to_string(peer.first)));
    EXPECT_NE(std::string::npos, heads[0].find("\"x-zove-app-conn\": \"true\""));
    EXPECT_NE(std::string::npos, heads[1].find("\"port\": " + std::to_string(peer.second)));
    EXPECT_EQ(std::string::npos, heads[1].find("x-zove-app-conn"));
}

TEST_F(ClientFactoryPeerTest, APeerThatNamesNoDirectAddressFailsTheRequest) {
    // Without announcing, the peer answers the head but names no direct address.
    HeadPeer peer(false);
    ASSERT_NE(0, peer.first) << "head peer did not start";
    Device device = makeDevice("big-tv", {{"inet", makeInetRoute("127.0.0.1", "", peer.first, peer.first)}});
    const auto service = makeService("zove.big", 0, 0, tidelink::service::DescriptionFlags::HIGH_BANDWIDTH);
    try {
        ClientFactory::createClientProtocol(device, service, {{"HIGH_BANDWIDTH", "true"}});
        ADD_FAILURE() << "no failure";
    } catch (const apache::thrift::transport::TTransportException& e) {
        EXPECT_STREQ("Did not get the direct connection info.", e.what());
    }

    // A transport that did not ask for a direct connection brings no answer.
    ConnectionInfo info;
    info.__set_destination(device);
    // A transport from a manager given no options, so it never asked for a direct connection.
    auto plainTransport = ClientFactory::getTransportManager({})->getTransport(info, service);
    try {
        ClientFactory::getTransportForDirectApplicationConnection(plainTransport, service, {{"HIGH_BANDWIDTH", "true"}},
                                                                  info);
        ADD_FAILURE() << "no failure";
    } catch (const InternalException& e) {
        // This case throws an InternalException, not the transport exception above.
        EXPECT_STREQ("Failed to get direct application connection info.", e.what());
    }
}

} // namespace
