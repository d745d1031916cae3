// The phone's token services as other devices meet them: the registrar, the
// device manager, both token services, the forwarding engine and the
// external servers run for real on this host, with a GUEST and a FAMILY
// test service hosted beside them; a device written in Python pairs through
// the TLS port on loopback and presents good and bad tokens.

#include "tests/integration/registry/RegistryStack.h"

#include "core/AuthServers.h"
#include "core/Authenticator.h"
#include "core/AuthService_server.h"
#include "core/DeviceManagerService.h"
#include "core/SocketForwardEngine.h"
#include "interfaces/authd/AuthDaemonInternal.h"
#include "interfaces/authrecords/authrecords_constants.h"
#include "sdk/cpp/base/Configuration.h"
#include "sdk/cpp/core/BrokenPipeSignal.h"
#include "sdk/cpp/core/ExternalPorts.h"
#include "sdk/cpp/core/PortProbe.h"
#include "sdk/cpp/core/TTransportManager.h"
#include "sdk/thrift/core/BaseThriftServer.h"
#include "sdk/thrift/core/ServiceDescriptions.h"
#include "sdk/cpp/core/ClientFactory.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/TestIdentity.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/server/TThreadedServer.h>
#include <thrift/transport/TBufferTransports.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

using namespace tidelink::service;

namespace {

constexpr char kGuestService[] = "test.auth.guest";
constexpr char kFamilyService[] = "test.auth.family";

// Answers true to forceAuthDataUpdate, so a caller sees it got through.
class ReachableHandler : public AuthDaemonInternalNull {
public:
    bool forceAuthDataUpdate() override { return true; }
};

class PhoneAuthTest : public registrystack::RegistrarStack {
protected:
    // Order of steps: the forwarding engine is made before the external token service and the
    // external servers, which both take it, and the external servers start last, once every
    // service a peer could reach is hosted.
    PhoneAuthTest() {
        // With the broken-pipe signal ignored, a peer that hangs up during a write does not raise
        // SIGPIPE, whose default action ends the process.
        ignoreBrokenPipeSignal();
        // Every connection this device opens names its device type.
        tidelink::base::Configuration::getInstance().set("zove-device-type", "AUTHTEST");
        // Two ports are taken before anything listens; the test later hands them to the Python
        // peer through externalSecurePort() and externalPlainPort().
        setExternalPlainPort(getAvailablePort());
        setExternalSecurePort(getAvailablePort());
        engine_ = createAndStartSocketForwardEngine();
        authInternal_ = newAuthInternalServer();
        authInternal_.start();
        authExternal_ = newAuthExternalServer(engine_);
        authExternal_.start();
        installAuthenticatedTransports();
        deviceManager_ = newDeviceManagerServer();
        deviceManager_.start();
        host(kGuestService, AccessLevel::GUEST);
        host(kFamilyService, AccessLevel::FAMILY);
        createAndStartExternalServers(servers_, {"inet"}, engine_);
    }

    // Teardown runs close to the reverse of start: the external servers stop first, so no outside
    // connection arrives while the services behind them stop, and the stored auth data is cleaned
    // up last.
    ~PhoneAuthTest() override {
        stopExternalServers(servers_, {"inet"});
        removeAuthenticatedTransports();
        for (ThreadHandle& thread : hosted_) {
            stopThriftServerThread(thread);
        }
        stopDeviceManagerServer(deviceManager_);
        stopAuthExternalServer(authExternal_);
        stopAuthInternalServer(authInternal_);
        stopSocketForwardEngine(engine_);
        cleanupAuthServerData();
    }

    // Registers a service at the given access level and serves it on its own thread. Whatever the
    // sid, it speaks the AuthDaemonInternal protocol through ReachableHandler, so the peer's
    // outcome rests on the access decision alone.
    void host(const char* sid, int32_t accessLevel) {
        Description service;
        service.sid = sid;
        service.friendlyName = sid;
        service.accessLevel = accessLevel;
        service.security = Security::EXTERNAL_ENCRYPTION;
        service.version = 1;
        Description registered;
        // The registrar fills `registered`, and the server transport is built from that
        // description rather than from `service`.
        registrar()->registerService(registered, service, {});
        auto server = new apache::thrift::server::TThreadedServer(
            std::make_shared<AuthDaemonInternalProcessor>(std::make_shared<ReachableHandler>()),
            TTransportManager().getInternalServerTransport(registered),
            std::make_shared<apache::thrift::transport::TBufferedTransportFactory>(),
            std::make_shared<apache::thrift::protocol::TBinaryProtocolFactory>());
        // The thread handle is kept in hosted_ so the destructor can stop each hosted server.
        hosted_.push_back(makeThriftServerThread(server));
        hosted_.back().start();
    }

    // Declared before the other fields, so it is built before the constructor body starts any
    // server, and every log line from then on is counted by the secret check.
    orbelletest::LogCapture capture_;
    std::shared_ptr<tidelink::base::SocketForwardEngine> engine_;
    ThreadHandle authInternal_;
    ThreadHandle authExternal_;
    ThreadHandle deviceManager_;
    std::vector<ThreadHandle> hosted_;
    ExternalServerList servers_;
};

// Writes a fresh key and certificate for the peer, reads the phone's uuid, runs the Python peer
// against the TLS and plain ports, then compares the peer's reported outcomes and searches the log
// for every secret it sent.
TEST_F(PhoneAuthTest, AnotherDevicePairsAndOnlyItsValidTokensPass) {
    const auto [key, cert] =
        orbelletest::writeIdentity(orbelletest::makeIdentity("python-initiator"), folder.path(), "peer");
    std::string phoneUuid;
    {
        // platform.device is read only while its mutex is held.
        std::lock_guard lock(platform.mutex);
        phoneUuid = platform.device.uuid;
    }
    // env puts the generated Python modules and the simulator folder on PYTHONPATH before starting
    // python3; the peer gets the host, both ports, the phone's uuid, its identity files and the
    // two hosted sids.
    orbelletest::ChildProcess peer({"/usr/bin/env", std::string("PYTHONPATH=") + SIMTV_GEN_PY + ":" + SIMTV_DIR,
                                    "/usr/bin/python3", AUTH_PEER_SCRIPT, "127.0.0.1",
                                    std::to_string(externalSecurePort()), std::to_string(externalPlainPort()),
                                    phoneUuid, key, cert, kGuestService, kFamilyService});
    // The peer must exit 0 within 120 seconds; its whole output is attached to the failure.
    ASSERT_EQ(peer.wait(std::chrono::seconds(120)), 0) << peer.output();

    std::map<std::string, std::string> checks;
    std::vector<std::string> sent;
    std::istringstream lines(peer.output());
    // Parses "CHECK name=value" into checks, taking the name from after the six-character prefix
    // up to the first '='. For example, "CHECK pair=100" gives checks["pair"] = "100". Each
    // non-empty "SENT x" line adds x as a secret.
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("CHECK ", 0) == 0) {
            const size_t equals = line.find('=');
            checks[line.substr(6, equals - 6)] = line.substr(equals + 1);
        } else if (line.rfind("SENT ", 0) == 0 && line.size() > 5) {
            sent.push_back(line.substr(5));
        }
    }
    const std::map<std::string, std::string> expected = {
        {"pair", "100"},  // no account configured here: the guest level only
        {"valid", "200 OK"},
        {"replayed", "0 dropped"},
        {"forged", "401 Invalid"},
        {"missing", "401 Invalid"},
        {"unpaired", "401 Not Authenticated"},
        {"family on a guest pairing", "401 Unauthorized"},
        {"the pairing survives", "True"},
        {"internal service from outside", "404 service not found"},
        {"lists external", "True"},
        {"lists internal", "False"},
    };
    // Whole maps are compared, so a missing, extra or renamed check fails as well as a wrong
    // value.
    EXPECT_EQ(checks, expected) << peer.output();

    // Nothing secret reaches a log line, at the most verbose level.
    ASSERT_FALSE(sent.empty());
    // The shared guest key constant is searched for along with everything the peer sent.
    sent.push_back(g_authrecords_constants.GUEST_KEY);
    for (const std::string& secret : sent) {
        EXPECT_EQ(capture_.count(secret), 0u) << "logged: " << secret;
    }
}

// A simulated TV on loopback, not announced, whose player asks for the
// guest level; `device` is the TV as the phone knows it.
struct SimulatedTv {
    // Owns the child process; dropping the struct ends the TV's lifetime as far as the test is
    // concerned.
    std::unique_ptr<orbelletest::ChildProcess> process;
    // Keeps only a default Device when startup or port parsing failed.
    Device device;
};

// Starts simtv.py on loopback, unannounced, at the guest level, with extra arguments appended. On
// failure it records a test failure and returns early, so each caller checks HasFailure before
// using the device.
SimulatedTv startTv(const std::string& uuid, const std::string& log, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv{"/usr/bin/env", std::string("ORBELLE_GEN_PY=") + SIMTV_GEN_PY, "/usr/bin/python3",
                                  std::string(SIMTV_DIR) + "/simtv.py", "--listen", "127.0.0.1", "--no-announce",
                                  "--auth", "guest", "--uuid", uuid, "--log", log};
    argv.insert(argv.end(), extra.begin(), extra.end());
    SimulatedTv tv{std::make_unique<orbelletest::ChildProcess>(argv), Device()};
    // The second wait, for a newline, lets the rest of the ready line arrive before it is searched
    // for both ports.
    if (!tv.process->waitForOutput("\"ready\"", std::chrono::seconds(30)) ||
        !tv.process->waitForOutput("\n", std::chrono::seconds(5))) {
        ADD_FAILURE() << "the simulated TV did not start: " << tv.process->output();
        return tv;
    }
    std::smatch port;
    std::smatch tlsPort;
    const std::string ready = tv.process->output();
    if (!std::regex_search(ready, port, std::regex("\"port\": ([0-9]+)")) ||
        !std::regex_search(ready, tlsPort, std::regex("\"tls_port\": ([0-9]+)"))) {
        ADD_FAILURE() << "no ports in the ready line: " << ready;
        return tv;
    }
    tv.device.uuid = uuid;
    Route route;
    route.__set_ipv4("127.0.0.1");
    // The plain port becomes the route's unsecure port and the TLS port its secure one, under the
    // same "inet" key the fixture's external servers use.
    route.__set_unsecurePort(std::stoi(port[1].str()));
    route.__set_securePort(std::stoi(tlsPort[1].str()));
    tv.device.__set_routes({{"inet", route}});
    return tv;
}

// The player's description at the guest level, matching the "--auth guest" level the simulated TV
// is started with.
Description guestPlayer() {
    Description player;
    player.sid = "zove.thin.pl";
    player.accessLevel = AccessLevel::GUEST;
    player.version = 1;
    return player;
}

// A token for the peer's player from the in-process token service: empty,
// or the failure's text.
std::string tokenFailure(const Device& peer) {
    // A token with an empty hashedSecret counts as a failure ("empty token"); an exception's text
    // is returned as it is; only success returns an empty string.
    try {
        ClientFactory::ScopedTransportClient<AuthDaemonInternalClient> client(
            ClientFactory::getProtocolForDescription(AuthInternalDescription(), {}));
        AuthToken token;
        client.getToken(token, guestPlayer(), peer, false);
        return token.hashedSecret.empty() ? std::string("empty token") : std::string();
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Eight token requests at once for a TV the phone has not paired with: one
// secret exchange reaches the TV, every caller gets a token of its own.
TEST_F(PhoneAuthTest, ConcurrentTokenRequestsPairOnce) {
    // The TV's log is the record of how many authDevice calls reached it.
    SimulatedTv tv = startTv("AUTHTV0000000000000000000000001", folder.file("tv.log"));
    ASSERT_FALSE(testing::Test::HasFailure());
    const Device peer = tv.device;
    const Description player = guestPlayer();

    std::vector<AuthToken> tokens(8);
    std::vector<std::string> failures(tokens.size());
    std::vector<std::thread> callers;
    for (size_t i = 0; i < tokens.size(); ++i) {
        // Each thread has its own client and writes only its own slot of tokens and failures,
        // found by the index it captured by value, so the vectors are never written from two
        // threads at once.
        callers.emplace_back([&, i] {
            try {
                ClientFactory::ScopedTransportClient<AuthDaemonInternalClient> client(
                    ClientFactory::getProtocolForDescription(AuthInternalDescription(), {}));
                client.getToken(tokens[i], player, peer, false);
            } catch (const std::exception& e) {
                failures[i] = e.what();
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    std::set<int64_t> nonces;
    for (size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(failures[i], "");
        EXPECT_FALSE(tokens[i].hashedSecret.empty());
        nonces.insert(tokens[i].nonce);
    }
    // With eight tokens, a set of size 8 shows that no two callers got the same nonce.
    EXPECT_EQ(nonces.size(), tokens.size());
    std::ifstream log(folder.file("tv.log"));
    size_t exchanges = 0;
    for (std::string line; std::getline(log, line);) {
        // The bool adds 1 for each log line that records a call event of the authDevice method.
        exchanges += line.find("\"event\": \"call\"") != std::string::npos &&
                     line.find("\"method\": \"authDevice\"") != std::string::npos;
    }
    EXPECT_EQ(exchanges, 1u);
}

// The TV's nonce of an exchange that failed counts as used all the same:
// sent again in a later exchange whose secrets and fingerprint verify, it
// gets no pairing and no token.
TEST_F(PhoneAuthTest, ATvNonceOfAFailedExchangeIsRefusedWhenSentAgain) {
    const std::string tvUuid = "AUTHTV0000000000000000000000002";
    const std::string control = folder.file("tv.ctl");
    SimulatedTv tv = startTv(tvUuid, folder.file("tv.log"), {"--control", control, "--fault", "bad-fingerprint@authDevice"});
    ASSERT_FALSE(testing::Test::HasFailure());
    // Two failed exchanges leave two different nonces in the log, so the replay can be shown to
    // reuse the first one and not simply the latest.
    for (int exchange = 0; exchange < 2; ++exchange) {
        const std::string failure = tokenFailure(tv.device);
        EXPECT_NE(failure.find("secret fingerprint check failed"), std::string::npos) << failure;
    }
    // The ctl subcommand changes the running TV's faults through the control file it was started
    // with, from here on replaying the first exchange's nonce.
    orbelletest::ChildProcess faults({"/usr/bin/python3", std::string(SIMTV_DIR) + "/simtv.py", "ctl", "--control",
                                      control, "faults", "replay-cnonce@authDevice"});
    ASSERT_EQ(faults.wait(std::chrono::seconds(30)), 0) << faults.output();

    const std::string replayed = tokenFailure(tv.device);
    EXPECT_NE(replayed.find("Nonce was used before!"), std::string::npos) << replayed;
    // The refused exchange must leave no current pairing for the TV.
    EXPECT_EQ(Authenticator::getInstance().getCurrentAuths().count(tvUuid), 0u);

    // The TV did send the first exchange's nonce again.
    std::vector<std::string> cnonces;
    std::ifstream log(folder.file("tv.log"));
    const std::regex cnonce("\"cnonce\": (-?[0-9]+)");
    for (std::string line; std::getline(log, line);) {
        std::smatch found;
        if (line.find("\"event\": \"reply\"") != std::string::npos &&
            line.find("\"method\": \"authDevice\"") != std::string::npos && std::regex_search(line, found, cnonce)) {
            cnonces.push_back(found[1].str());
        }
    }
    // One authDevice reply per exchange: two failed ones and the replay.
    ASSERT_EQ(cnonces.size(), 3u);
    EXPECT_NE(cnonces[1], cnonces[0]);
    EXPECT_EQ(cnonces[2], cnonces[0]);
}

} // namespace
