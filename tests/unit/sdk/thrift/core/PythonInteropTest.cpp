// The stack's generated C++ against peers generated from the same IDL by
// Thrift's Python generator and library: both directions, over unix
// sockets in a folder of our own.

#include "support/ChildProcess.h"
#include "LocalRpcServer.h"
#include "support/TempFolder.h"
#include "StubHandlers.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <unistd.h>

namespace services_test {
namespace {

using namespace std::chrono_literals;
using apache::thrift::TApplicationException;
using namespace tidelink::service;

// One limit bounds every wait on a child process in these tests: the import probe, reading the
// peer's output, the ready line, and waiting for the peer to exit.
constexpr auto kPeerTimeout = 60s;

// The peer gets the interpreter, the script path fixed at build time, a mode ("call" or "serve"
// below) and the folder that holds the socket files both sides use.
std::vector<std::string> peerCommand(const std::string& mode, const std::string& folder) {
    return {"/usr/bin/python3", RPC_PEER_SCRIPT, mode, folder};
}
using orbelletest::ChildProcess;

// The peer's standard error stays apart from the lines the test reads.
ChildProcess::Options peerOptions(std::vector<std::string> environment) {
    ChildProcess::Options options;
    options.environment = std::move(environment);
    options.mergeStandardError = false;
    return options;
}
// GEN_PY_DIR is joined to "PYTHONPATH=" by literal concatenation at compile time, so the peer
// finds the generated Python modules; the peer is also told not to write bytecode files.
const std::vector<std::string> kPeerEnvironment{"PYTHONPATH=" GEN_PY_DIR, "PYTHONDONTWRITEBYTECODE=1"};

class ServicesPythonInterop : public ::testing::Test {
protected:
    void SetUp() override {
        // A missing interpreter skips the test rather than failing it, since the host may simply
        // lack the package.
        if (::access("/usr/bin/python3", X_OK) != 0) {
            GTEST_SKIP() << "/usr/bin/python3 is missing (package python3-thrift)";
        }
        // A short probe must also import thrift: a nonzero exit skips the test, and so does a wait
        // that times out, because an empty optional never equals 0.
        ChildProcess probe({"/usr/bin/python3", "-c", "import thrift"}, peerOptions({}));
        if (probe.wait(kPeerTimeout) != 0) {
            GTEST_SKIP() << "python3 cannot import thrift (package python3-thrift)";
        }
    }

    // Each test gets its own folder; every socket file below is named inside it, and the peer
    // receives the same path.
    orbelletest::TempFolder folder;
};

TEST_F(ServicesPythonInterop, PythonClientsCallTheCppProcessors) {
    // The stub handlers keep a record of the calls they receive, which is checked after the peer
    // has finished.
    auto registrar = std::make_shared<StubRegistrar>();
    auto callback = std::make_shared<StubRegistrarCb>();
    auto authd = std::make_shared<StubAuthDaemonInternal>();
    auto devmgr = std::make_shared<StubDeviceManager>();
    // Only registerCallback throws. Its expected output line carries the thrown text, "registry
    // closed", so the handler's exception reaches the Python client.
    registrar->fail = [](const std::string& method) {
        if (method == "registerCallback") {
            throw std::runtime_error("registry closed");
        }
    };
    // There is one server per service, each on its own socket. All four are built before the peer
    // starts, so each socket exists when the Python client connects.
    LocalRpcServer registrarServer(std::make_shared<RegistrarProcessor>(registrar), folder.file("registrar.sock"));
    LocalRpcServer callbackServer(std::make_shared<RegistrarCbProcessor>(callback), folder.file("callback.sock"));
    LocalRpcServer authdServer(std::make_shared<AuthDaemonInternalProcessor>(authd), folder.file("authd.sock"));
    LocalRpcServer devmgrServer(std::make_shared<DeviceManagerProcessor>(devmgr), folder.file("devmgr.sock"));

    ChildProcess peer(peerCommand("call", folder.path()), peerOptions(kPeerEnvironment));
    // readAll gathers the peer's standard output until it ends or the limit passes. That text is
    // printed if the exit status is not 0, to show how far the peer got.
    std::string output = peer.readAll(kPeerTimeout);
    EXPECT_EQ(peer.wait(kPeerTimeout), 0) << output;

    // Each line is one call by the Python client and the result as the peer prints it, in the
    // order the peer makes the calls. A single changed value anywhere fails the whole comparison.
    EXPECT_EQ(output,
              "getAppId=app:zove.x\n"
              "registerService=zove.tp|Player|unx,inet|3|2|1\n"
              "getKnownDevices=zove.tp-1@127.0.0.1:4000\n"
              "registerCallback=0|registry closed\n"
              "getDevice=''|0|None\n"
              "getAvailableExplorers=mDNS\n"
              "discoveryComplete=ok\n"
              "checkToken.verified=0|300\n"
              "checkToken.plain=3|100\n"
              "getToken=token-for-dev-tv|7|None\n"
              "getCertData=00ff636572743a6b65793a434e3d7476\n"
              "getCurrentAuths=dev-a:100,dev-b:1337\n"
              "revokeToken=True|False\n"
              "forceAuthDataUpdate=False\n"
              "getDeviceServices=dev-cpp|zove.dmgr,zove.tp\n"
              "exchangeDeviceServices=dev-cpp|2\n"
              "getCurrentUserInfo=user-1|''|None\n"
              "getLocalService=''|0|0|None\n"
              "remoteServicesFound=ok\n");
    // The callback service's calls reach its handler in the order the Python client sent them.
    EXPECT_EQ(callback->lines(), (std::vector<std::string>{"serviceAdded:dev-py:zove.tp:mDNS", "searchComplete:mDNS",
                                                           "discoveryComplete:mDNS"}));
    // at(2) is the third call recorded by authd and throws if fewer arrived; the bool argument
    // must arrive as true.
    EXPECT_EQ(authd->lines().at(2), "getToken:zove.tp:dev-tv:true");
    EXPECT_EQ(devmgr->lines().at(1), "exchangeDeviceServices:dev-py:1:mDNS");
}

TEST_F(ServicesPythonInterop, CppClientsCallPythonServers) {
    // In serve mode the peer prints "ready=yes" once its servers listen; any other first line
    // stops the test before it connects.
    ChildProcess peer(peerCommand("serve", folder.path()), peerOptions(kPeerEnvironment));
    ASSERT_EQ(peer.readLine(kPeerTimeout), "ready=yes");

    {
        LocalConnection connection(folder.file("registrar.sock"));
        RegistrarClient registrar(connection.protocol);
        std::string appId;
        registrar.getAppId(appId, "zove.x");
        EXPECT_EQ(appId, "py:zove.x");
        Description registered;
        registrar.registerService(registered, stubDescription("zove.tp"), {"unx", "inet"});
        EXPECT_EQ(registered.friendlyName, "Stub zove.tp|unx,inet");
        EXPECT_EQ(registered.accessLevel, 2);
        ASSERT_TRUE(registered.__isset.appData);
        EXPECT_EQ(registered.appData, "py");
        std::vector<Device> devices;
        DescriptionFilter filter;
        filter.sid = "zove.tp";
        registrar.getKnownDevices(devices, filter);
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_EQ(devices[0].uuid, "zove.tp-py");
        EXPECT_EQ(devices[0].deviceType, 5);
        EXPECT_EQ(devices[0].routes.at("inet").ipv4, "127.0.0.1");
        EXPECT_EQ(devices[0].routes.at("inet").unsecurePort, 4100);
        std::vector<std::string> explorers;
        registrar.getAvailableExplorers(explorers);
        EXPECT_EQ(explorers, (std::vector<std::string>{"mDNS", "cloud"}));
    }
    {
        // One-way calls leave as CALL messages; the two-way call after them
        // on the same connection returns once they have been handled.
        LocalConnection connection(folder.file("callback.sock"));
        RegistrarCbClient callback(connection.protocol);
        callback.serviceAdded(stubDevice("dev-cpp"), stubDescription("zove.tp"), "mDNS");
        callback.searchComplete("mDNS");
        callback.discoveryComplete("mDNS");
        LocalConnection registrarConnection(folder.file("registrar.sock"));
        std::string events;
        // The answer is read over a second connection to the registrar socket. The expected text
        // joins serviceAdded and searchComplete with ';' and does not name discoveryComplete.
        RegistrarClient(registrarConnection.protocol).getAppId(events, "last-added");
        EXPECT_EQ(events, "serviceAdded:dev-cpp:zove.tp:mDNS;searchComplete:mDNS");
    }
    {
        LocalConnection connection(folder.file("authd.sock"));
        AuthDaemonInternalClient authd(connection.protocol);
        AuthToken token;
        token.hashedSecret = "h";
        token.nonce = 5;
        AuthResult verdict;
        authd.checkToken(verdict, token, "zove.tp", "dev-py", 3);
        // Without verifiedData the Python server answers NO_AUTHORIZATION_RECORD with high level
        // 8. After __set_verifiedData, the same call returns SUCCESS, so the optional field
        // reaches the server only once it is set.
        EXPECT_EQ(verdict.result, int32_t{AuthResultCode::NO_AUTHORIZATION_RECORD});
        EXPECT_EQ(verdict.currentHighLevel, 8);
        token.__set_verifiedData("v");
        authd.checkToken(verdict, token, "zove.tp", "dev-py", 3);
        EXPECT_EQ(verdict.result, int32_t{AuthResultCode::SUCCESS});
        AuthToken issued;
        authd.getToken(issued, stubDescription("zove.tp"), stubDevice("dev-tv"), false);
        EXPECT_EQ(issued.hashedSecret, "py-token");
        EXPECT_EQ(issued.nonce, -3);
        EXPECT_EQ(issued.verifiedData, "sid:zove.tp");
        std::string certificate;
        authd.getCertData(certificate, "key", "CN=tv");
        // The length 5 is given explicitly because the expected bytes start with a zero byte,
        // where a plain C string would end.
        EXPECT_EQ(certificate, std::string("\0\xff" "key", 5));
        // The map starts with a stale entry, and the check expects only "dev-a" afterwards: the
        // reply replaces the map's contents rather than merging into them.
        std::map<std::string, int32_t> auths{{"stale", 1}};
        authd.getCurrentAuths(auths);
        EXPECT_EQ(auths, (std::map<std::string, int32_t>{{"dev-a", 100}}));
        EXPECT_TRUE(authd.forceAuthDataUpdate());
    }
    {
        LocalConnection connection(folder.file("devmgr.sock"));
        DeviceManagerClient devmgr(connection.protocol);
        DeviceServices services;
        devmgr.getDeviceServices(services);
        EXPECT_EQ(services.device.uuid, "dev-py");
        ASSERT_EQ(services.services.size(), 1u);
        EXPECT_EQ(services.services[0].version, 2);
        // The __isset checks show which optional fields the Python server chose to set, as seen
        // after decoding in C++.
        EXPECT_TRUE(services.services[0].__isset.minSupportedVersion);
        EXPECT_FALSE(services.services[0].__isset.appData);
        UserInfo user;
        devmgr.getCurrentUserInfo(user, true);
        EXPECT_EQ(user.userId, "py-user");
        EXPECT_FALSE(user.__isset.firstName);
        EXPECT_TRUE(user.__isset.lastName);
        Description local;
        // The Python server answers this call without field 0. The C++ client must then throw
        // MISSING_RESULT with the generated text, and ADD_FAILURE catches a client that returns
        // normally.
        try {
            devmgr.getLocalService(local, "zove.none");
            ADD_FAILURE() << "a reply without field 0 was accepted";
        } catch (const TApplicationException& failure) {
            EXPECT_EQ(failure.getType(), TApplicationException::MISSING_RESULT);
            EXPECT_STREQ(failure.what(), "getLocalService failed: unknown result");
        }
    }
    // The serving peer is stopped from here. has_value only checks that it ended within the limit,
    // whatever its exit status.
    peer.terminate();
    EXPECT_TRUE(peer.wait(kPeerTimeout).has_value());
}

} // namespace
} // namespace services_test
