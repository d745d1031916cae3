// Accepted handshakes on the phone's plain external port, measured by curl
// (time to the first byte of the answer): without a token checker (open
// service), with the token services judging an open service, and with a
// valid single-use token for a GUEST service. The first is the anchor.
//
// The registrar, both token services, the forwarding engine and the external
// servers run in this process on loopback; a Python device pairs through the
// TLS port and makes the tokens.
//
// Usage: auth_handshake_bench [handshakes]. Needs curl and /usr/bin/python3
// with python3-thrift and python3-cryptography.

#include "tests/integration/registry/RegistryStack.h"

#include "core/auth/AuthServers.h"
#include "core/servers/AuthService_server.h"
#include "core/servers/SocketForwardEngine.h"
#include "interfaces/authd/AuthDaemonInternal.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/core/BrokenPipeSignal.h"
#include "sdk/cpp/core/ClientFactory.h"
#include "sdk/thrift/core/ServiceDescriptions.h"
#include "sdk/cpp/core/ExternalPorts.h"
#include "sdk/cpp/core/PortProbe.h"
#include "sdk/cpp/core/TTransportManager.h"
#include "sdk/thrift/core/BaseThriftServer.h"
#include "support/ChildProcess.h"
#include "support/TestIdentity.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/server/TThreadedServer.h>
#include <thrift/transport/TBufferTransports.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

using namespace tidelink::service;
using namespace std::chrono_literals;

namespace {

// The same uuid names the Python device's identity (written below with writeIdentity) and goes in
// every curl request's device header, so the tokens that device makes belong to the device curl
// claims to be.
constexpr char kOpen[] = "bench.open";
constexpr char kGuest[] = "bench.guest";
constexpr char kPeerUuid[] = "bench-initiator";

// Registers a service with the given access level and serves it on the internal transport the
// registrar returns for it, using a processor over AuthDaemonInternalNull; 0 makes the open
// service. The started thread is returned so main can stop it with stopThriftServerThread.
ThreadHandle host(const char* sid, int32_t accessLevel) {
    Description service;
    service.sid = sid;
    service.accessLevel = accessLevel;
    service.version = 1;
    Description registered;
    // registerService fills `registered`, and the server's transport is derived from that answer
    // rather than from `service`.
    ClientFactory::getRegistrarClient(RegistrarDescription(), {})->registerService(registered, service, {});
    auto server = new apache::thrift::server::TThreadedServer(
        std::make_shared<AuthDaemonInternalProcessor>(std::make_shared<AuthDaemonInternalNull>()),
        TTransportManager().getInternalServerTransport(registered),
        std::make_shared<apache::thrift::transport::TBufferedTransportFactory>(),
        std::make_shared<apache::thrift::protocol::TBinaryProtocolFactory>());
    ThreadHandle thread = makeThriftServerThread(server);
    thread.start();
    return thread;
}

// One curl process, one connection per handshake (`--next`), each answer
// timed to its first byte; a bridged connection ends at curl's time limit.
std::vector<double> handshakes(const std::string& sid, const std::vector<std::pair<std::string, std::string>>& tokens,
                               size_t count) {
    // externalPlainPort() must already be set, which main does before any handshake.
    const std::string url = "http://127.0.0.1:" + std::to_string(externalPlainPort()) + "/tidelink";
    std::vector<std::string> argv = {"curl"};
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) {
            argv.push_back("--next");
        }
        // -w writes one line per request, "CODE SECONDS", for example "200 0.000812", which the
        // parser below reads back in order.
        argv.insert(argv.end(), {"-s", "-o", "/dev/null", "--http1.0", "-X", "POST", "--max-time", "0.5", "-w",
                                 "%{http_code} %{time_starttransfer}\\n", "-H", "x-zove-svc-uuid: " + sid, "-H",
                                 std::string("x-zove-dev-uuid: ") + kPeerUuid, "-H", "x-zove-svc-version: 1"});
        // When there are fewer tokens than handshakes, the rest go without token headers; an empty
        // list sends none, as the open-service rows do.
        if (i < tokens.size()) {
            argv.insert(argv.end(), {"-H", "x-zove-dev-token: " + tokens[i].first, "-H",
                                     "x-zove-dev-nonce: " + tokens[i].second});
        }
        argv.push_back(url);
    }
    // The limit grows with the count: 30 handshakes allow 60 seconds.
    orbelletest::RunResult result = orbelletest::run(argv, "", std::chrono::seconds(30 + count));
    std::vector<double> micros;
    std::istringstream lines(result.output);
    std::string code;
    double seconds = 0;
    // Only answers with code 200 are kept, so a refused handshake drops out of the list and lowers
    // the accepted count in the row; 0.000812 s becomes 812 us.
    while (lines >> code >> seconds) {
        if (code == "200") {
            micros.push_back(seconds * 1e6);
        }
    }
    return micros;
}

// Takes a copy so that sorting leaves the caller's list alone; for an even size it returns the
// upper middle (four values give index 2), and for an empty list 0, which main uses to skip the
// ratios.
double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void row(const char* what, const std::vector<double>& micros, size_t asked) {
    std::printf("%-58s %3zu of %3zu accepted  median %8.1f us\n", what, micros.size(), asked, median(micros));
}

} // namespace

int main(int argc, char** argv) {
    // A zero, negative or non-numeric argument becomes 1 through the max; with no argument, 30
    // handshakes are made for each row.
    const size_t count = argc > 1 ? static_cast<size_t>(std::max(1, std::atoi(argv[1]))) : 30;
    tidelink::base::Logger::instance().setLogLevel(tidelink::base::LOG_LEVEL_ERROR);
    ignoreBrokenPipeSignal();
    orbelletest::TempFolder folder;
    registrystack::RegistryPlatform platform(folder.path());
    // The phone's uuid is set under the platform's lock before the registrar starts, and the same
    // value is passed to the Python device.
    const std::string phoneUuid = "BENCHPHONE000000000000000000001";
    {
        std::lock_guard lock(platform.mutex);
        platform.device.uuid = phoneUuid;
    }
    registrystack::RunningRegistrar registrar;
    // Both external ports are chosen before the engine, the servers and the peer start, since all
    // of them read these values.
    setExternalPlainPort(getAvailablePort());
    setExternalSecurePort(getAvailablePort());
    auto engine = createAndStartSocketForwardEngine();
    ThreadHandle internal = newAuthInternalServer();
    internal.start();
    ThreadHandle external = newAuthExternalServer(engine);
    external.start();
    std::vector<ThreadHandle> hosted;
    hosted.push_back(host(kOpen, 0));
    hosted.push_back(host(kGuest, AccessLevel::GUEST));
    ExternalServerList servers;
    createAndStartExternalServers(servers, {"inet"}, engine);

    // The unchecked anchor first, before any checker is installed.
    const std::vector<double> unchecked = handshakes(kOpen, {}, count);
    // From here on, handshakes pass through the token services, so the anchor above must run
    // before this call.
    installAuthenticatedTransports();
    const auto [key, cert] = orbelletest::writeIdentity(orbelletest::makeIdentity(kPeerUuid), folder.path(), "peer");
    orbelletest::ChildProcess peer({"/usr/bin/env", std::string("PYTHONPATH=") + SIMTV_GEN_PY + ":" + STACK_GEN_PY +
                                        ":" + SIMTV_DIR,
                                    "/usr/bin/python3", TOKEN_PEER_SCRIPT, "127.0.0.1",
                                    std::to_string(externalSecurePort()), phoneUuid, key, cert,
                                    std::to_string(count)},
                                   orbelletest::ChildProcess::Options{{}, {}, false, false});
    std::vector<std::pair<std::string, std::string>> tokens;
    for (size_t i = 0; i < count; ++i) {
        // The device writes one "TOKEN NONCE" line per handshake; if a line is missing for 60
        // seconds, the run stops and prints what the device wrote.
        auto line = peer.readLine(60s);
        if (!line) {
            std::fprintf(stderr, "the Python device made no tokens: %s\n", peer.output().c_str());
            return 1;
        }
        const size_t blank = line->find(' ');
        tokens.emplace_back(line->substr(0, blank), line->substr(blank + 1));
    }
    peer.wait(30s);
    const std::vector<double> judgedOpen = handshakes(kOpen, {}, count);
    // Each token is single-use, so every handshake in this row gets its own pair, in the order the
    // device wrote them.
    const std::vector<double> checked = handshakes(kGuest, tokens, count);

    std::printf("accepted handshakes on the plain external port, loopback, curl:\n");
    row("anchor: open service, no token checker", unchecked, count);
    row("open service, judged by the token services", judgedOpen, count);
    row("GUEST service, a valid token each", checked, count);
    // A zero anchor median, with nothing accepted, would make the ratios a division by zero, so
    // they are left out.
    if (median(unchecked) > 0) {
        std::printf("ratios against the anchor: judged open %.2f, token-checked %.2f\n",
                    median(judgedOpen) / median(unchecked), median(checked) / median(unchecked));
    }

    // Teardown runs roughly in reverse order of start: servers and transports first, the engine
    // last.
    stopExternalServers(servers, {"inet"});
    removeAuthenticatedTransports();
    for (ThreadHandle& thread : hosted) {
        stopThriftServerThread(thread);
    }
    stopAuthExternalServer(external);
    stopAuthInternalServer(internal);
    stopSocketForwardEngine(engine);
    return 0;
}
