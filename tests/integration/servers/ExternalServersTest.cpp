// The external servers of a test process that hosts a device manager on its
// unix socket, reached on loopback by curl, openssl s_client and a
// python3-thrift device, and by the stack's own connecting side.


#include "interfaces/devicemanager/DeviceManager.h"
#include "core/AuthService_server.h"
#include "core/TTidelinkAuthenticatedTransport.h"
#include "core/MessageableThread.h"
#include "core/ServiceRouter.h"
#include "core/SocketForwardEngine.h"
#include "core/SystemMessage.h"
#include "core/TCPConnectionServer.h"
#include "sdk/cpp/core/ExternalPorts.h"
#include "sdk/cpp/core/LocalEndpoint.h"
#include "sdk/cpp/core/TTidelinkTransport.h"
#include "sdk/cpp/core/HandshakeHeaderMaps.h"
#include "sdk/cpp/core/PortProbe.h"
#include "sdk/cpp/core/BrokenPipeSignal.h"
#include "sdk/cpp/core/WLocalSocketFactory.h"
#include "sdk/thrift/core/BaseThriftServer.h"
#include "support/ChildProcess.h"
#include "support/DescriptorFill.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/TestIdentity.h"
#include "support/TestPlatform.h"
#include "support/Watchdog.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/server/TThreadedServer.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <thread>

using namespace tidelink::service;
using tidelink::base::SocketForwardEngine;
using tidelink::service::ThreadHandle;

namespace {

// All three sids are registered on the same unix socket with different access levels. kPhoneUuid
// is both the platform's device uuid and what the handler returns, which is why the "RESULT" lines
// compare against it.
constexpr char kDeviceManager[] = "zove.dmgr";
constexpr char kLocalOnly[] = "zove.auth.in";
constexpr char kGuestOnly[] = "test.guest";
constexpr char kPhoneUuid[] = "phone-uuid-0001";

class DeviceManagerHandler : public DeviceManagerNull {
public:
    // The only call the handler answers: the phone uuid and two services, the device manager and
    // "cb_status".
    void getDeviceServices(DeviceServices& result) override {
        result.device.uuid = kPhoneUuid;
        Description dmgr;
        dmgr.sid = kDeviceManager;
        Description callback;
        callback.sid = "cb_status";
        result.services = {dmgr, callback};
    }
};

// Stands in for the core's "main" thread: records the services of every
// ServiceFatal posted to it.
class MainProbe : public tidelink::base::MessageableThread {
public:
    // Registering under the name "main" is what makes ServiceFatal postings land here.
    MainProbe() : MessageableThread("main") {}
    void run() override { processMessages(); }
    bool dispatch(tidelink::base::Message* message) override {
        // Taking ownership first deletes the message on every return path. Non-system messages are
        // ignored, and false is returned only for Exit.
        std::unique_ptr<tidelink::base::Message> owned(message);
        auto* system = dynamic_cast<tidelink::base::SystemMessage*>(message);
        if (system == nullptr) {
            return true;
        }
        if (system->getCode() == tidelink::base::SystemMessage::ServiceFatal) {
            std::lock_guard<std::mutex> lock(mutex);
            fatalServices.push_back(system->getPositional<Description>(0).sid);
        }
        return system->getCode() != tidelink::base::SystemMessage::Exit;
    }
    std::vector<std::string> fatal() {
        std::lock_guard<std::mutex> lock(mutex);
        return fatalServices;
    }
    std::mutex mutex;
    std::vector<std::string> fatalServices;
};

// Builds the command for the peer script's "call" mode, with PYTHONPATH pointing at the generated
// thrift modules. python({"4100", "zove.dmgr"}) becomes env PYTHONPATH=… python3 <script> call
// 4100 zove.dmgr.
std::vector<std::string> python(std::vector<std::string> arguments) {
    std::vector<std::string> argv = {"/usr/bin/env", std::string("PYTHONPATH=") + GEN_PY_DIR, "/usr/bin/python3",
                                     SERVER_PEER_SCRIPT, "call"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The header name is matched case-insensitively, followed by exactly eight capital letters and an
// optional CR. kRlabelPeer is the same label in the form the peer script prints it.
const std::regex kRlabelLine("x-zove-rlabel: [A-Z]{8}\r?\n", std::regex::icase);
const std::regex kRlabelPeer("RLABEL [A-Z]{8}\n");

// A TCP connection from loopback that the test drives by hand.
class RawClient {
public:
    // The connect result is stored rather than asserted, so listening() can poll with it.
    // SO_RCVTIMEO bounds every recv, 20 s by default, so reads cannot hang a test.
    explicit RawClient(int port, int receiveTimeoutSeconds = 20) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        timeval limit{receiveTimeoutSeconds, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    }
    ~RawClient() { ::close(fd_); }
    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    // MSG_NOSIGNAL makes a write to a closed peer fail instead of raising SIGPIPE.
    void send(const std::string& bytes) { ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }
    // Reads one byte at a time so nothing after the blank line is consumed. It stops at 8000
    // bytes, at the blank line, or when recv fails or times out, and gives "" for a connection
    // closed before any byte.
    std::string readHead() {
        std::string head;
        char c;
        while (head.size() < 8000 && head.find("\r\n\r\n") == std::string::npos && ::recv(fd_, &c, 1, 0) == 1) {
            head += c;
        }
        return head;
    }

    // True when the server closed the connection before the receive
    // time-out.
    bool seesEnd() {
        char c;
        ssize_t n = ::recv(fd_, &c, 1, 0);
        // A receive time-out shows up as n < 0 with a different errno, so it counts as not closed.
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// The full HTTP/1.0 head a bridged device sends for sid at version 2. After the server's answer,
// the connection carries thrift bytes.
std::string requestHead(const std::string& sid) {
    return "POST /tidelink HTTP/1.0\r\nx-zove-dev-uuid: raw-device\r\nx-zove-svc-uuid: " + sid +
           "\r\nx-zove-svc-version: 2\r\n\r\n";
}

// The stack's own connecting side on a plain port, with a device manager
// client over it.
class StackClient {
public:
    // Uses the stack's own TTidelinkTransport with the service and device headers. The 20 s
    // receive limit makes a stalled server throw rather than hang, and the reserve test relies on
    // those exceptions to retry.
    explicit StackClient(int port) {
        socket_ = std::make_shared<apache::thrift::transport::TSocket>("127.0.0.1", port);
        socket_->setRecvTimeout(20000);
        transport_ = std::make_shared<TTidelinkTransport>(false, socket_, "inet");
        Description dmgr;
        dmgr.sid = kDeviceManager;
        dmgr.version = 2;
        transport_->addHeaders(headersForService(dmgr));
        Device me;
        me.uuid = "stack-device";
        transport_->addHeaders(headersForDevice(me));
        transport_->open();
        auto protocol = std::make_shared<apache::thrift::protocol::TBinaryProtocol>(transport_);
        client_ = std::make_unique<DeviceManagerClient>(protocol);
    }
    ~StackClient() { transport_->close(); }
    // Makes one real getDeviceServices round trip over the bridged connection.
    std::string deviceUuid() {
        DeviceServices services;
        client_->getDeviceServices(services);
        return services.device.uuid;
    }

private:
    std::shared_ptr<apache::thrift::transport::TSocket> socket_;
    std::shared_ptr<TTidelinkTransport> transport_;
    std::unique_ptr<DeviceManagerClient> client_;
};

// Bounded so that a server that never listens fails the test.
bool listening(int port) {
    // Polls up to 1000 times, 10 ms apart. Each probe connects and closes at once, which leaves a
    // handshake on the server that ends with a transport exception.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        RawClient probe(port);
        if (probe.connected()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class ExternalServersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Ignoring the broken-pipe signal keeps a write to a closed socket from ending the whole
        // test process.
        ignoreBrokenPipeSignal();
        folder_ = new orbelletest::TempFolder();
        // Installed for the rest of the process: the router and its threads
        // are process-wide.
        platform_ = new orbelletest::TestPlatform(folder_->path());
        platform_->device.uuid = kPhoneUuid;

        // A threaded thrift server with the recording handler listens on the socket file in the
        // temp folder. External connections are bridged to it.
        const std::string path = folder_->file("dmgr.sk");
        auto listener = WLocalSocketFactory().getServerTransport(Endpoint(LocalEndpoint(path)));
        auto server = new apache::thrift::server::TThreadedServer(
            std::make_shared<DeviceManagerProcessor>(std::make_shared<DeviceManagerHandler>()), listener,
            std::make_shared<apache::thrift::transport::TBufferedTransportFactory>(),
            std::make_shared<apache::thrift::protocol::TBinaryProtocolFactory>());
        deviceManagerThread_ = new ThreadHandle(tidelink::service::makeThriftServerThread(server));
        deviceManagerThread_->start();

        auto hosted = [&](const char* sid, int32_t accessLevel) {
            Description service;
            service.sid = sid;
            service.version = 2;
            service.accessLevel = accessLevel;
            // Each record ties the sid to the socket path and the platform device, so the external
            // servers find these services as local.
            ServiceRouter::getInstance().addRecord(service, {Endpoint(LocalEndpoint(path))}, platform_->device, "");
        };
        hosted(kDeviceManager, AccessLevel::ALL);
        hosted(kLocalOnly, AccessLevel::LOCAL);
        hosted(kGuestOnly, AccessLevel::GUEST);

        // "main" is started before the external servers, so a ServiceFatal posted by their first
        // connection has a receiver.
        probe_ = std::make_shared<MainProbe>();
        mainThread_ = new ThreadHandle(probe_);
        mainThread_->start();

        // The pair holds a key path and a certificate path. tlsOption passes them in that order,
        // and openssl uses them as -key and -cert.
        identity_ = new std::pair<std::string, std::string>(
            orbelletest::writeIdentity(orbelletest::makeIdentity("test-device"), folder_->path(), "peer"));

        // Both ports are chosen and set before the servers are created, so the servers bind to
        // them.
        setExternalPlainPort(getAvailablePort());
        setExternalSecurePort(getAvailablePort());
        engine_ = createAndStartSocketForwardEngine();
        createAndStartExternalServers(servers_, {"inet"}, engine_);
        ASSERT_TRUE(listening(externalPlainPort()));
        ASSERT_TRUE(listening(externalSecurePort()));
    }

    static void TearDownTestSuite() {
        // Takes down the stack in reverse order: external servers, forwarding engine, device
        // manager server, then "main".
        stopExternalServers(servers_, {"inet"});
        stopSocketForwardEngine(engine_);
        engine_.reset();
        tidelink::service::stopThriftServerThread(*deviceManagerThread_);
        probe_->stop();
        mainThread_->join();
        delete folder_;
    }

    std::vector<std::string> tlsOption() const { return {"--tls", identity_->first, identity_->second}; }

    // Each test gets its own 240 s watchdog. The suite-wide state above is shared by all tests.
    orbelletest::Watchdog watchdog_{std::chrono::seconds(240), "external servers"};

    static inline orbelletest::TempFolder* folder_ = nullptr;
    static inline orbelletest::TestPlatform* platform_ = nullptr;
    static inline ThreadHandle* deviceManagerThread_ = nullptr;
    static inline ThreadHandle* mainThread_ = nullptr;
    static inline std::shared_ptr<MainProbe> probe_;
    static inline std::pair<std::string, std::string>* identity_ = nullptr;
    static inline std::shared_ptr<SocketForwardEngine> engine_;
    static inline ExternalServerList servers_;
};

TEST_F(ExternalServersTest, CurlOnThePlainPortGetsTheHeadOfEachRule) {
    struct Case {
        const char* name;
        std::vector<std::string> headers;
        std::string statusLine;  // empty: no answer at all
    };
    const std::vector<Case> cases = {
        {"hosted service", {"x-zove-svc-uuid: zove.dmgr", "x-zove-dev-uuid: curl-device", "x-zove-svc-version: 2"},
         "HTTP/1.0 200 OK"},
        // The verdict is asked for sid, device and version together: a head
        // without one of them is refused with a status.
        {"no service version", {"x-zove-svc-uuid: zove.dmgr", "x-zove-dev-uuid: curl-device"},
         "HTTP/1.0 400 Bad version"},
        {"unknown service", {"x-zove-svc-uuid: no.such.svc", "x-zove-dev-uuid: curl-device"},
         "HTTP/1.0 404 service not found"},
        // Word for word what a service that is not here gets.
        {"LOCAL service", {"x-zove-svc-uuid: zove.auth.in", "x-zove-dev-uuid: curl-device"},
         "HTTP/1.0 404 service not found"},
        {"associated transport",
         {"x-zove-svc-uuid: zove.dmgr", "x-zove-dev-uuid: curl-device", "x-zove-svc-version: 2",
          "x-zove-assoc-trans-id: 4"},
         "HTTP/1.0 400 Bad Request"},
        {"token needed", {"x-zove-svc-uuid: test.guest", "x-zove-dev-uuid: curl-device", "x-zove-svc-version: 1"},
         "HTTP/1.0 401 Not Authenticated"},
        {"no device uuid", {"x-zove-svc-uuid: zove.dmgr", "x-zove-svc-version: 2"},
         "HTTP/1.0 401 Not Authenticated"},
        {"no service uuid", {"x-zove-dev-uuid: curl-device", "x-zove-svc-version: 2"},
         "HTTP/1.0 401 Not Authenticated"},
        {"no ids and no version", {"x-zove-connection-id: curl"}, "HTTP/1.0 401 Not Authenticated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A bridged curl waits for bytes the device manager never sends:
        // its time limit ends it.
        std::vector<std::string> argv = {"curl", "-sS", "-i", "--http1.0", "-X", "POST", "--max-time", "3"};
        for (const std::string& header : c.headers) {
            argv.insert(argv.end(), {"-H", header});
        }
        argv.push_back("http://127.0.0.1:" + std::to_string(externalPlainPort()) + "/tidelink");
        orbelletest::RunResult result = orbelletest::run(argv, "", std::chrono::seconds(20));
        if (c.statusLine.empty()) {
            EXPECT_FALSE(contains(result.output, "HTTP/")) << result.output;
            continue;
        }
        // Adding "\r\n" makes the match an exact status line, so "401 Not Authenticated" cannot
        // match a longer reason phrase.
        EXPECT_TRUE(contains(result.output, c.statusLine + "\r\n")) << result.output;
        // Every answer carries the connection's label, a refusal too.
        EXPECT_TRUE(std::regex_search(result.output, kRlabelLine)) << result.output;
    }
    // Only the service that is not here at all is reported to the core.
    EXPECT_EQ(probe_->fatal(), std::vector<std::string>{"no.such.svc"});
}

TEST_F(ExternalServersTest, AnInstalledTokenCheckerJudgesPresentedTokens) {
    std::mutex mutex;
    std::vector<std::string> asked;
    TTidelinkAuthenticatedTransport::installTokenChecker(
        [&](const AuthToken& token, const std::string& sid, const std::string& device, int32_t version) {
            std::lock_guard<std::mutex> lock(mutex);
            asked.push_back(sid + "/" + device + "/" + std::to_string(version));
            AuthResult result;
            // Only "good" with nonce 7 succeeds. "stale" yields an invalid record, and anything
            // else is not authorized. These map to the 200, "401 Invalid" and "401 Unauthorized"
            // lines below.
            result.result = token.hashedSecret == "good" && token.nonce == 7 ? AuthResultCode::SUCCESS
                            : token.hashedSecret == "stale"                   ? AuthResultCode::INVALID_AUTHORIZATION_RECORD
                                                                              : AuthResultCode::NOT_AUTHORIZED;
            return result;
        });
    struct Case {
        const char* token;
        const char* nonce;
        std::string statusLine;
    };
    const Case cases[] = {
        {"good", "7", "HTTP/1.0 200 OK"},
        {"good", "8", "HTTP/1.0 401 Unauthorized"},
        {"stale", "7", "HTTP/1.0 401 Invalid"},
        // A nonce that is no number ends the connection unanswered.
        {"good", "seven", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.token) + " " + c.nonce);
        std::vector<std::string> argv = {"curl", "-sS", "-i", "--http1.0", "-X", "POST", "--max-time", "3",
                                         "-H", "x-zove-svc-uuid: test.guest", "-H", "x-zove-dev-uuid: tv-1",
                                         "-H", "x-zove-svc-version: 3", "-H", std::string("x-zove-dev-token: ") + c.token,
                                         "-H", std::string("x-zove-dev-nonce: ") + c.nonce,
                                         "http://127.0.0.1:" + std::to_string(externalPlainPort()) + "/tidelink"};
        orbelletest::RunResult result = orbelletest::run(argv, "", std::chrono::seconds(20));
        EXPECT_TRUE(c.statusLine.empty() ? !contains(result.output, "HTTP/")
                                         : contains(result.output, c.statusLine + "\r\n"))
            << result.output;
    }
    // Removing the checker here keeps it out of later tests in this process, such as the curl
    // cases that expect "401 Not Authenticated" for test.guest.
    TTidelinkAuthenticatedTransport::installTokenChecker(nullptr);
    std::lock_guard<std::mutex> lock(mutex);
    // There are three entries, not four, because the connection with the non-numeric nonce ends
    // before the checker is asked.
    EXPECT_EQ(asked, std::vector<std::string>(3, "test.guest/tv-1/3"));
}

TEST_F(ExternalServersTest, PythonDeviceCallsThroughBothPorts) {
    const std::string plain = std::to_string(externalPlainPort());
    const std::string secure = std::to_string(externalSecurePort());

    orbelletest::RunResult result = orbelletest::run(python({plain, kDeviceManager}));
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(contains(result.output, "STATUS HTTP/1.0 200 OK\n")) << result.output;
    EXPECT_TRUE(std::regex_search(result.output, kRlabelPeer)) << result.output;
    EXPECT_TRUE(contains(result.output, std::string("RESULT ") + kPhoneUuid + " 2\n")) << result.output;

    // 300 calls written before any reply is read, over one TLS connection.
    std::vector<std::string> arguments = {secure, kDeviceManager, "--count", "300"};
    auto tls = tlsOption();
    arguments.insert(arguments.end(), tls.begin(), tls.end());
    result = orbelletest::run(python(arguments), "", std::chrono::seconds(60));
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(contains(result.output, "STATUS HTTP/1.0 200 OK\n")) << result.output;
    EXPECT_TRUE(contains(result.output, "ORDER ok\n")) << result.output;
    EXPECT_TRUE(contains(result.output, std::string("RESULT ") + kPhoneUuid + " 2\n")) << result.output;

    struct Refusal {
        std::vector<std::string> arguments;
        std::string expected;
    };
    const std::vector<Refusal> refusals = {
        {{plain, kDeviceManager, "--no-device"}, "STATUS HTTP/1.0 401 Not Authenticated\n"},
        {{plain, "no.such.svc"}, "STATUS HTTP/1.0 404 service not found\n"},
        {{plain, kLocalOnly}, "STATUS HTTP/1.0 404 service not found\n"},
        {{plain, kDeviceManager, "--assoc", "2"}, "STATUS HTTP/1.0 400 Bad Request\n"},
        {{secure, kLocalOnly, tls[0], tls[1], tls[2]}, "STATUS HTTP/1.0 404 service not found\n"},
        {{secure, "no.such.svc", tls[0], tls[1], tls[2]}, "STATUS HTTP/1.0 404 service not found\n"},
    };
    for (const Refusal& r : refusals) {
        result = orbelletest::run(python(r.arguments));
        // The script exits 0 on a refusal too, printing the status it got. That is why the status
        // line and the absence of RESULT are checked instead of the exit code.
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_TRUE(contains(result.output, r.expected)) << r.expected << "\n" << result.output;
        EXPECT_FALSE(contains(result.output, "RESULT")) << result.output;
    }
}

TEST_F(ExternalServersTest, OpensslClientIsAnsweredOnTheTlsPort) {
    orbelletest::ChildProcess client({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(externalSecurePort()),
                           "-tls1_2", "-cipher", "AES256-SHA:@SECLEVEL=0", "-quiet", "-ign_eof", "-key",
                           identity_->first, "-cert", identity_->second},
                          requestHead(kDeviceManager));
    EXPECT_TRUE(client.waitForOutput("HTTP/1.0 200 OK\r\n", std::chrono::seconds(20))) << client.output();
    EXPECT_TRUE(client.waitForOutput("\r\n\r\n", std::chrono::seconds(20))) << client.output();
    EXPECT_TRUE(std::regex_search(client.output(), kRlabelLine)) << client.output();
    client.kill();
}

TEST_F(ExternalServersTest, SilentClientsAndANonReaderHoldUpNoOne) {
    const int plain = externalPlainPort();
    const int secure = externalSecurePort();
    std::vector<std::unique_ptr<RawClient>> silent;
    // Four connections, two per port, that never send a byte, so they stay in their handshakes for
    // the rest of the test.
    for (int port : {plain, secure, plain, secure}) {
        silent.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(silent.back()->connected());
    }
    // A bridged device that sends calls and never reads a reply.
    RawClient flooder(plain);
    flooder.send(requestHead(kDeviceManager));
    ASSERT_TRUE(contains(flooder.readHead(), "HTTP/1.0 200 OK"));
    std::string calls;
    {
        auto memory = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
        apache::thrift::protocol::TBinaryProtocol protocol(memory);
        // Serialises 200 getDeviceServices calls into one buffer, with sequence ids 0 to 199, to
        // be written again and again.
        for (int32_t seqid = 0; seqid < 200; ++seqid) {
            protocol.writeMessageBegin("getDeviceServices", apache::thrift::protocol::T_CALL, seqid);
            DeviceManager_getDeviceServices_args().write(&protocol);
            protocol.writeMessageEnd();
        }
        calls = memory->getBufferAsString();
    }
    ::fcntl(flooder.fd(), F_SETFL, ::fcntl(flooder.fd(), F_GETFL) | O_NONBLOCK);
    int blocked = 0;
    while (blocked < 100) {
        // Any progress resets the count. The loop ends only after 100 failed sends in a row,
        // roughly 200 ms of a full pipe.
        if (::send(flooder.fd(), calls.data(), calls.size(), MSG_NOSIGNAL) > 0) {
            blocked = 0;
        } else {
            ++blocked;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::vector<std::string> tlsArguments = {std::to_string(secure), kDeviceManager};
    auto tls = tlsOption();
    tlsArguments.insert(tlsArguments.end(), tls.begin(), tls.end());
    // A new device is served on both ports while the silent clients and the flooder are still
    // connected.
    for (const auto& arguments : {std::vector<std::string>{std::to_string(plain), kDeviceManager}, tlsArguments}) {
        orbelletest::RunResult result = orbelletest::run(python(arguments));
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_TRUE(contains(result.output, std::string("RESULT ") + kPhoneUuid + " 2\n")) << result.output;
    }
}

TEST_F(ExternalServersTest, ARestartKeepsFreePortsAndBridgedConnections) {
    const int plain = externalPlainPort();
    const int secure = externalSecurePort();
    // This connection is made before the restart. It must keep working after it, because bridged
    // connections outlive their listener.
    StackClient before(plain);
    EXPECT_EQ(before.deviceUuid(), kPhoneUuid);

    // Clients still inside their handshake are cut off, so the stop does
    // not wait for them.
    {
        orbelletest::LogCapture log;
        RawClient silentPlain(plain);
        RawClient silentSecure(secure);
        silentPlain.send("POST /tidelink HTTP/1.0\r\n");
        // A connection still waiting in the listener's queue is dropped by
        // the system when the listener closes; these two must have been
        // taken by the servers.
        for (int i = 0; i < 2000 && log.count("new client from") + log.count("new secure client from") < 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        recreateAndStartExternalServers(servers_, {"inet"}, engine_);
        // The restart binds both listeners to the ports they had, logging one reuse for each.
        EXPECT_EQ(log.count("Reusing previous port: "), 2u);
        // An empty head means the connection closed without an answer, which is how the cut-off
        // shows.
        EXPECT_EQ(silentPlain.readHead(), "");
        EXPECT_EQ(silentSecure.readHead(), "");
    }
    EXPECT_EQ(externalPlainPort(), plain);
    EXPECT_EQ(externalSecurePort(), secure);
    ASSERT_EQ(servers_.size(), 2u);
    // Entries are ordered plain first, then secure.
    EXPECT_FALSE(servers_[0].server->isSecure());
    EXPECT_TRUE(servers_[1].server->isSecure());
    ASSERT_TRUE(listening(plain));
    EXPECT_EQ(before.deviceUuid(), kPhoneUuid);
    EXPECT_EQ(StackClient(plain).deviceUuid(), kPhoneUuid);

    // A port that something else took is replaced.
    stopExternalServers(servers_, {"inet"});
    EXPECT_TRUE(servers_.empty());
    // With IPV6_V6ONLY off, this listener also takes IPv4 on the plain port, so the recreated
    // plain server cannot bind there.
    int blocker = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int off = 0;
    int on = 1;
    ::setsockopt(blocker, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off));
    // The connection bridged from the old listener still uses the port.
    ::setsockopt(blocker, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    address.sin6_port = htons(static_cast<uint16_t>(plain));
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    // The plain port is taken, so a new one is chosen. The secure port is still free and is
    // reused. The blocker is closed only after this call.
    recreateAndStartExternalServers(servers_, {"inet"}, engine_);
    ::close(blocker);
    EXPECT_NE(externalPlainPort(), plain);
    EXPECT_EQ(externalSecurePort(), secure);
    ASSERT_TRUE(listening(externalPlainPort()));
    EXPECT_EQ(StackClient(externalPlainPort()).deviceUuid(), kPhoneUuid);
    // The connection bridged before either restart still reaches the device manager.
    EXPECT_EQ(before.deviceUuid(), kPhoneUuid);
}

TEST_F(ExternalServersTest, HandshakesAreBoundedInTimeAndNumber) {
    struct Case {
        const char* name;
        ProcessTCPConnection::Limits limits;
        int clients;  // the last one is checked
    };
    // The first case gives each handshake 300 with room for 8. The second gives 60000 with room
    // for 1, so its second client exceeds the room long before any time-out.
    const Case cases[] = {
        {"a silent client times out", {300, 8}, 1},
        {"a client beyond the limit is closed at once", {60000, 1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This server gets its own port and limits, separate from the suite's external servers,
        // and is stopped at the end of each case.
        const int port = getAvailablePort();
        auto server = std::make_shared<TCPConnectionServer>(engine_, port, false, c.limits);
        ThreadHandle thread(server);
        std::vector<std::unique_ptr<RawClient>> clients;
        {
            orbelletest::LogCapture log;
            auto logged = [&log](const char* text, size_t count) {
                // Polls the captured log up to 2000 times, 5 ms apart, until the text has appeared
                // count times.
                for (int wait = 0; wait < 2000 && log.count(text) < count; ++wait) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                return log.count(text) >= count;
            };
            thread.start();
            ASSERT_TRUE(listening(port));
            // The probe's own handshake has ended before the clients come.
            ASSERT_TRUE(logged("run handshake() TTransportException", 1));
            for (int i = 0; i < c.clients; ++i) {
                // The 5 s receive limit lets seesEnd tell a close from the server apart from plain
                // silence.
                clients.push_back(std::make_unique<RawClient>(port, 5));
                // Taken one after the other, so the last one finds the
                // others' handshakes running.
                ASSERT_TRUE(logged("Running handshake on port", static_cast<size_t>(i + 2)));
            }
        }
        // In the first case the 300 limit ends the silent handshake. In the second, the client
        // beyond the room for 1 is closed at once.
        EXPECT_TRUE(clients.back()->seesEnd());
        server->stop();
        thread.join();
    }
}

// The process runs out of descriptors while a client waits on each port:
// neither accept loop gives up, and both serve once descriptors are free
// again.
TEST_F(ExternalServersTest, BothPortsAcceptAgainOnceDescriptorsAreFree) {
    orbelletest::LogCapture log;
    auto connectTo = [](int fd, int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    };
    // Both sockets are made before the descriptors are filled, because no new one could be opened
    // afterwards.
    const int plain = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int secure = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(plain, 0);
    ASSERT_GE(secure, 0);
    orbelletest::DescriptorFill::waitUntilSettled();
    {
        // The fill takes descriptors until open fails with EMFILE.
        orbelletest::DescriptorFill fill;
        ASSERT_EQ(fill.failure(), EMFILE);
        // connect needs no new descriptor here, and the kernel completes it into the listen
        // backlog, where each accept then fails for lack of one.
        ASSERT_TRUE(connectTo(plain, externalPlainPort()));
        ASSERT_TRUE(connectTo(secure, externalSecurePort()));
        // Both accepts fail while the process is full (10 s at most).
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (log.count("accept failed") < 2 && std::chrono::steady_clock::now() < giveUp) {
            // A descriptor another thread gives back meanwhile is taken too.
            fill.topUp();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Leaving this scope releases every descriptor the fill held, which is what lets both
        // accept loops recover.
        EXPECT_GE(log.count("accept failed"), 2u);
    }
    // The plain client waited in the backlog and is answered.
    timeval limit{20, 0};
    ::setsockopt(plain, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    const std::string head = requestHead(kDeviceManager);
    ASSERT_EQ(::send(plain, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    std::string answer;
    char c;
    // Reads byte by byte to the blank line, the same way as RawClient::readHead.
    while (answer.find("\r\n\r\n") == std::string::npos && answer.size() < 8000 && ::recv(plain, &c, 1, 0) == 1) {
        answer += c;
    }
    EXPECT_TRUE(contains(answer, "HTTP/1.0 200 OK\r\n")) << answer;
    ::close(plain);
    ::close(secure);
    // The TLS port serves a device as before.
    std::vector<std::string> arguments = {std::to_string(externalSecurePort()), kDeviceManager};
    auto tls = tlsOption();
    arguments.insert(arguments.end(), tls.begin(), tls.end());
    orbelletest::RunResult result = orbelletest::run(python(arguments));
    EXPECT_TRUE(contains(result.output, std::string("RESULT ") + kPhoneUuid + " 2\n")) << result.output;
}

// A peer keeps one connection after another bridged to a service that
// holds them: the connections that would take the last descriptors below
// the process's limit are closed at once, so the process can still open
// those, and a device is served once the peer has gone.
TEST_F(ExternalServersTest, ConnectionsFromTheNetworkLeaveTheReservedDescriptorsFree) {
    // The reserve is read from a default-constructed Limits, the same value the servers use unless
    // told otherwise.
    const size_t reserve = ProcessTCPConnection::Limits().reservedDescriptors;
    // The lowest free descriptor now: the servers take theirs from here.
    const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Room for about ten bridged connections (three descriptors each)
    // above what is open, then the reserve.
    const rlim_t limit = static_cast<rlim_t>(lowestFree) + 30 + reserve;
    ASSERT_LE(limit, saved.rlim_cur) << "the test needs a higher descriptor limit";
    rlimit lowered = saved;
    lowered.rlim_cur = limit;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // Restores the saved limit on every exit from the test, including a failed ASSERT.
    struct Restore {
        rlimit saved;
        ~Restore() { ::setrlimit(RLIMIT_NOFILE, &saved); }
    } restore{saved};

    orbelletest::LogCapture log;
    // The peer script's "hold" mode keeps opening connections to the device manager and holding
    // them, for up to 120. It prints CLOSED when the server closes one on it.
    orbelletest::ChildProcess peer(
        {"/usr/bin/env", std::string("PYTHONPATH=") + GEN_PY_DIR, "/usr/bin/python3", SERVER_PEER_SCRIPT, "hold",
         std::to_string(externalPlainPort()), kDeviceManager, "120"});
    ASSERT_TRUE(peer.waitForOutput("CLOSED", std::chrono::seconds(120))) << peer.output();
    // "among the last" is what the server logs when it closes a connection that would dig into the
    // reserve.
    EXPECT_GT(log.count("among the last"), 0u) << peer.output();
    {
        // What the process can still open: the reserve, but for the few
        // descriptors a connection's handshake took on its way.
        orbelletest::DescriptorFill fill(limit);
        EXPECT_EQ(fill.failure(), EMFILE);
        // Up to 16 descriptors of the reserve may be held by connections still mid-handshake, so
        // the check allows for that.
        EXPECT_GE(fill.held(), reserve - 16) << peer.output();
    }
    peer.terminate();
    EXPECT_TRUE(peer.wait(std::chrono::seconds(20)).has_value());
    // The peer's connections end on the server's side a moment after it has
    // gone; until then a newcomer may still find the reserve reached.
    std::string served;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Construction or the call throws while the reserve is still reached. The loop retries every
    // 100 ms for up to 10 s.
    while (served.empty() && std::chrono::steady_clock::now() < giveUp) {
        try {
            served = StackClient(externalPlainPort()).deviceUuid();
        } catch (const std::exception&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    EXPECT_EQ(served, kPhoneUuid);
}

TEST_F(ExternalServersTest, OnlyInetNamesStartOrStopServers) {
    ExternalServerList other;
    // Neither an empty name list nor names other than "inet" creates a server.
    createAndStartExternalServers(other, {}, engine_);
    createAndStartExternalServers(other, {"cloud", "unx"}, engine_);
    EXPECT_TRUE(other.empty());
    // Stopping with a name other than "inet" leaves both suite servers running, which later tests
    // need.
    stopExternalServers(servers_, {"cloud"});
    EXPECT_EQ(servers_.size(), 2u);
    for (const ExternalServerEntry& entry : servers_) {
        EXPECT_FALSE(entry.server->isStopped());
    }
}

} // namespace
