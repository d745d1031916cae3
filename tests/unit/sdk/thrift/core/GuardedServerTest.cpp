// A real server of the stack's kind over a unix socket: one connection's
// handler failing in an unusual way must not take the others down.

#include "LocalRpcServer.h"
#include "support/TempFolder.h"
#include "StubHandlers.h"

#include <gtest/gtest.h>
#include <thrift/transport/TTransportException.h>

#include <filesystem>

namespace services_test {
namespace {

using namespace tidelink::service;

// Derives from nothing, so a handler throwing it leaves the std::exception family that ordinary
// catch clauses expect.
struct NotAnException {};

TEST(GuardedRpcServer, AHandlerFailingOutsideTheStandardFamilyEndsOnlyItsConnection) {
    orbelletest::TempFolder folder;
    // The folder that will hold the socket must be accessible to its owner only.
    EXPECT_EQ(std::filesystem::status(folder.path()).permissions(), std::filesystem::perms::owner_all);
    auto registrar = std::make_shared<StubRegistrar>();
    // The hook throws only for registerCallback, so getAppId calls on any connection pass and are
    // recorded.
    registrar->fail = [](const std::string& method) {
        if (method == "registerCallback") {
            throw NotAnException();
        }
    };
    const std::string path = folder.file("registrar.sock");
    LocalRpcServer server(std::make_shared<RegistrarProcessor>(registrar), path);

    // The bystander connects and completes a call before the victim connects, so its connection is
    // already live when the other one fails.
    LocalConnection bystander(path);
    RegistrarClient bystanderClient(bystander.protocol);
    std::string appId;
    bystanderClient.getAppId(appId, "zove.before");
    {
        LocalConnection victim(path);
        RegistrarClient victimClient(victim.protocol);
        DeviceCallback callback;
        // The victim gets no reply: the test expects its call to end in a transport exception,
        // which means the server closed that connection.
        EXPECT_THROW(victimClient.registerCallback(callback, "cb.", "unx", 3, 1, 0),
                     apache::thrift::transport::TTransportException);
    }
    // The same bystander connection still answers after the victim's ended, and the new connection
    // below shows the server still accepts.
    bystanderClient.getAppId(appId, "zove.after");
    EXPECT_EQ(appId, "app:zove.after");
    LocalConnection next(path);
    RegistrarClient nextClient(next.protocol);
    nextClient.getAppId(appId, "zove.next");
    EXPECT_EQ(appId, "app:zove.next");
    EXPECT_EQ(registrar->lines(),
              (std::vector<std::string>{"getAppId:zove.before", "getAppId:zove.after", "getAppId:zove.next"}));
}

} // namespace
} // namespace services_test
