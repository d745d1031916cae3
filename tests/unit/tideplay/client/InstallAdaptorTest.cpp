// The install side's adaptor, controller and refusal against a stack that
// only records what it is asked (support/FakeTidePlay.h).

#include "tideplay/client/InstallDiscoveryController.h"
#include "tideplay/client/InstallTideplayAdaptor.h"
#include "tideplay/client/RemoteInstallServiceImpl.h"
#include "tideplay/client/RemotePlayerImpl.h"
#include "tideplay/client/TideplayAdaptor.h"
#include "sdk/thrift/core/RecordRules.h"
#include "support/FakeTidePlay.h"
#include "support/LogCapture.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using orbelletest::FakeTidePlay;
using tideplay::InstallDiscoveryController;
using tideplay::InstallTideplayAdaptor;
using tideplay::RemoteInstallService;
using tideplay::RemoteInstallServiceImpl;
using tideplay::RemotePlayerImpl;
using tideplay::ServiceEndpoint;
using tideplay::Task;
using tideplay::TideplayAdaptor;
using tidelink::service::Description;
using tidelink::service::Device;
using tidelink::service::makeInetRoute;

// Builds a discovered endpoint whose only route is "inet" on loopback, with unsecure port `port`
// and `port + 1` as the other port. The sid defaults to the install service id, so passing any
// other sid gives an endpoint the install side filters out.
ServiceEndpoint endpoint(const std::string& uuid, int port = 4000, const std::string& name = "Living room",
                         const std::string& sid = InstallTideplayAdaptor::kInstallServiceId) {
    Device device;
    device.uuid = uuid;
    device.friendlyName = name;
    device.__set_routes({{"inet", makeInetRoute("127.0.0.1", "", port, port + 1)}});
    Description description;
    description.sid = sid;
    description.friendlyName = "InstallService";
    ServiceEndpoint result(device, description);
    // The name is also stored under the player's friendly-name key in the extended info, so the
    // device and the extended info carry the same name.
    result.getExtendedInfo().set(RemotePlayerImpl::kFriendlyNameKey, name);
    return result;
}

// Reads back the unsecure port of the "inet" route, e.g. 4000 for endpoint("x"). at() throws if
// the endpoint has no "inet" route.
int inetPort(const ServiceEndpoint& e) { return e.getDevice().routes.at("inet").unsecurePort; }

// A loopback port that counts nothing but whether anyone connected.
class WatchedPort {
public:
    // Binds to loopback with port 0, so the kernel picks a free port, and getsockname reads that
    // port back. On any failure the test is marked failed and `port` stays 0.
    WatchedPort() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd_, 8) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no loopback port: " << errno;
            return;
        }
        port = ntohs(address.sin_port);
    }
    ~WatchedPort() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    // The socket is nonblocking, so accept4 returns at once. The result is true only if a
    // connection was already queued when this is called; a later connect is not seen. The accepted
    // socket is closed straight away, because only the fact of a connection matters.
    bool connected() {
        const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            close(client);
            return true;
        }
        return false;
    }
    int port = 0;

private:
    int fd_ = -1;
};

// One listener notification. `kind` is "found <uuid>" or "lost <uuid>", and `name` is the
// service's name at the moment of the event.
struct Event {
    std::string kind;
    // Used only to compare identity between events; the recorder holds no ownership and never
    // dereferences it.
    const RemoteInstallService* service;
    std::string name;
};

// Records discovery callbacks in arrival order. The mutex guards events_ because callbacks may
// arrive on another thread than the test's. kinds() and events() return copies taken under the
// lock.
class RecordingInstallDiscovery : public tideplay::InstallServiceDiscoveryListener {
public:
    void installServiceDiscovered(std::shared_ptr<RemoteInstallService> service) override { note("found", service); }
    void installServiceLost(std::shared_ptr<RemoteInstallService> service) override { note("lost", service); }
    std::vector<std::string> kinds() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        for (const auto& e : events_) {
            out.push_back(e.kind);
        }
        return out;
    }
    std::vector<Event> events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

private:
    void note(const char* kind, const std::shared_ptr<RemoteInstallService>& service) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back({std::string(kind) + " " + service->uniqueIdentifier(), service.get(), service->name()});
    }
    std::mutex mutex_;
    std::vector<Event> events_;
};

// Waits at most 30 s for the task. It gives "not completed" on timeout, "ok" on success, or "error
// <code> <domain>" on failure, e.g. "error 126 Product id cannot be nil".
template <typename T>
std::string outcomeOf(const Task<T>& task) {
    if (!task.waitFor(30s)) {
        return "not completed";
    }
    return task.hasError() ? "error " + std::to_string(task.error().code) + " " + task.error().domain : "ok";
}

// Adaptors, service objects and flags are process-wide, so every test works
// with device uuids of its own and leaves the stack resumed.
class InstallAdaptorTest : public ::testing::Test {
protected:
    // The fake stack counts operations in flight through this function. That count is what
    // callsInFlightAtSuspend records when a close suspends the stack.
    InstallAdaptorTest() { stack->operationsInFlight = &RemoteInstallServiceImpl::getActiveNetworkCalls; }
    // The limits are process-wide, so values set by a test are put back here.
    ~InstallAdaptorTest() override { TideplayAdaptor::setLimits(defaultLimits); }

    // Leaves the install side open again: resume, then the stack's reports.
    void resumeFully() {
        // The suspended report comes before resume, so this runs the close, suspended, resume
        // cycle, whatever state the test's close left behind.
        stack->reportSuspended();
        controller.resume();
        stack->reportResumed();
        EXPECT_FALSE(InstallTideplayAdaptor::isSuspending());
    }

    // Taken at construction, before any test body calls setLimits.
    const TideplayAdaptor::Limits defaultLimits = TideplayAdaptor::limits();
    std::shared_ptr<FakeTidePlay> stack = std::make_shared<FakeTidePlay>();
    std::shared_ptr<RecordingInstallDiscovery> app = std::make_shared<RecordingInstallDiscovery>();
    // Members are built in declaration order, so `stack` already exists here. Declaring the
    // controller above it would hand the controller an empty pointer.
    InstallDiscoveryController controller{stack};
    orbelletest::Watchdog watchdog{60s, "install adaptor test"};
};

TEST_F(InstallAdaptorTest, SettingsOfTheSearchAreTheInstallClients) {
    // Both branches must yield exactly five settings. Only log-level depends on the flag ("7" with
    // logs, "0" without). The device name and type must differ from the player side's settings.
    for (bool logs : {false, true}) {
        controller.searchInstallService(app, logs);
        const auto& settings = stack->lastSettings;
        EXPECT_EQ(logs ? "7" : "0", settings.at("log-level"));
        EXPECT_EQ("0", settings.at("perf-log-level"));
        EXPECT_EQ("no", settings.at("enable-cloud"));
        EXPECT_EQ("TidePlay SDK Install Client", settings.at("device-name"));
        EXPECT_EQ("TIDEPLAY_SDK_INSTALL_CLIENT", settings.at("zove-device-type"));
        EXPECT_NE(TideplayAdaptor::settingsFor(logs).at("device-name"), settings.at("device-name"));
        EXPECT_NE(TideplayAdaptor::settingsFor(logs).at("zove-device-type"), settings.at("zove-device-type"));
        EXPECT_EQ(5u, settings.size());
    }
}

TEST_F(InstallAdaptorTest, FoundLostAndFoundAgainAsTheSameObjectWithItsFirstEndpoint) {
    orbelletest::LogCapture log;
    controller.searchInstallService(app);
    // A player service of another TV passes no filter of the install side.
    stack->discovery->publish({endpoint("in-A"), endpoint("in-B"), endpoint("in-P", 4000, "x", "zove.thin.pl")});
    ASSERT_EQ((std::vector<std::string>{"found in-A", "found in-B"}), app->kinds());
    const RemoteInstallService* a = app->events()[0].service;
    const RemoteInstallService* b = app->events()[1].service;
    // The creation line is logged once per new service object, so two objects mean two lines.
    EXPECT_EQ(2u, log.count("********Discovered a new service - Creating Service instance********"));
    EXPECT_EQ(1u, log.count("InstallService RemoteInstallServiceImpl initWith - serviceDic entry added: uuid=in-A "));

    // Equal list: nothing.
    stack->discovery->publish({endpoint("in-B"), endpoint("in-A")});
    EXPECT_EQ(2u, app->events().size());

    // B moved and was renamed: lost, then found again as the same object,
    // which keeps its first endpoint (and so its first name). Removals
    // first; each logged with its place in the list it came in.
    log.clear();
    // The previous list was {B, A}: B is removed from index 0. C is added at index 0 and the
    // changed B at index 2 of the new list, which gives the three indexed log lines checked below.
    stack->discovery->publish({endpoint("in-C"), endpoint("in-A"), endpoint("in-B", 4100, "Den")});
    ASSERT_EQ((std::vector<std::string>{"found in-A", "found in-B", "lost in-B", "found in-C", "found in-B"}),
              app->kinds());
    EXPECT_EQ(b, app->events()[2].service);
    EXPECT_EQ(b, app->events()[4].service);
    EXPECT_EQ("Living room", app->events()[4].name);
    // The port is still 4000, not 4100: the object kept the endpoint it was first created with.
    EXPECT_EQ(4000, inetPort(RemoteInstallServiceImpl::getExistingService("in-B")->realService()));
    EXPECT_EQ(1u, log.count("Removed ServiceEndpoint[0] "));
    EXPECT_EQ(1u, log.count("Added ServiceEndpoint[0] "));
    EXPECT_EQ(1u, log.count("Added ServiceEndpoint[2] "));
    EXPECT_EQ(1u, log.count("********Discovered Existing Service********"));
    EXPECT_EQ(1u, log.count("********Install Service Discovery - Removing Service********"));

    // Everything gone, then A back: the same object as before.
    stack->discovery->publish({});
    stack->discovery->publish({endpoint("in-A")});
    const auto kinds = app->kinds();
    ASSERT_EQ(9u, kinds.size());
    EXPECT_EQ((std::vector<std::string>{"lost in-C", "lost in-A", "lost in-B", "found in-A"}),
              std::vector<std::string>(kinds.begin() + 5, kinds.end()));
    // getExistingService still returns A's object after it was lost, and the new found event
    // reports that same pointer.
    EXPECT_EQ(a, app->events()[8].service);
    EXPECT_EQ(a, RemoteInstallServiceImpl::getExistingService("in-A").get());
}

TEST_F(InstallAdaptorTest, AbsentArgumentsFailWithoutAConnectionOrALogLine) {
    WatchedPort tv;
    controller.searchInstallService(app);
    stack->discovery->publish({endpoint("nil-A", tv.port)});
    ASSERT_EQ(1u, app->events().size());
    auto service = RemoteInstallServiceImpl::getExistingService("nil-A");
    orbelletest::LogCapture log;
    // Both tasks are started before either is awaited. A nil argument must fail on its own, with
    // no connection to the peer's port and no line from RemoteInstallServiceImpl.
    const auto version = service->getInstalledPackageVersion(std::nullopt);
    const auto install = service->installByProductId(std::nullopt);
    EXPECT_EQ("error 126 Package name cannot be nil", outcomeOf(version));
    EXPECT_EQ("error 126 Product id cannot be nil", outcomeOf(install));
    EXPECT_TRUE(log.texts("RemoteInstallServiceImpl").empty()) << log.lines().size();
    EXPECT_FALSE(tv.connected());
}

TEST_F(InstallAdaptorTest, CloseRefusesBothOperationsAtOnceUntilAResumeThatComesBeforeTheSuspendReport) {
    WatchedPort tv;
    controller.searchInstallService(app);
    stack->discovery->publish({endpoint("close-A", tv.port)});
    auto service = RemoteInstallServiceImpl::getExistingService("close-A");
    ASSERT_TRUE(service);
    // A resume with no close outstanding asks nothing of the stack.
    controller.resume();
    EXPECT_EQ(0, stack->resumes.load());

    // The close asks the stack to suspend once. From then on only the install side refuses calls.
    controller.close();
    EXPECT_EQ(1, stack->suspends.load());
    EXPECT_TRUE(InstallTideplayAdaptor::isSuspending());
    // The player side's own refusal stays clear.
    EXPECT_FALSE(TideplayAdaptor::isSuspending());
    {
        orbelletest::LogCapture log;
        // A refusal carries the player's stack error domain as its text, with code 126.
        const std::string refused = "error 126 " + std::string(RemotePlayerImpl::kStackErrorDomain);
        EXPECT_EQ(refused, outcomeOf(service->getInstalledPackageVersion("tv.razu.browser")));
        EXPECT_EQ(refused, outcomeOf(service->installByProductId("B00GAMES01")));
        // Refused before the argument is looked at.
        EXPECT_EQ(refused, outcomeOf(service->installByProductId(std::nullopt)));
        // Each refused call logs the refusal once, three lines in all, and
        // RemoteInstallServiceImpl logs nothing else.
        EXPECT_EQ(3u, log.countEndingWith("RemoteInstallService network calls can not be excecuted after the "
                                          "InstallDiscoveryController has been closed."));
        EXPECT_EQ(3u, log.texts("RemoteInstallServiceImpl").size());
    }
    EXPECT_FALSE(tv.connected());

    // A resume before onSuspended takes effect at once.
    controller.resume();
    // The resume lands before reportSuspended, yet it is passed to the stack at once and lifts the
    // refusal. The later reports still set and then clear the suspended-reported flag.
    EXPECT_EQ(1, stack->resumes.load());
    EXPECT_FALSE(InstallTideplayAdaptor::isSuspending());
    stack->reportSuspended();
    EXPECT_TRUE(InstallTideplayAdaptor::isSuspendedReported());
    stack->reportResumed();
    EXPECT_FALSE(InstallTideplayAdaptor::isSuspendedReported());
    // Open again: operations are no longer refused.
    EXPECT_EQ("error 126 Product id cannot be nil", outcomeOf(service->installByProductId(std::nullopt)));

    // Close, suspended, then resume: the classic cycle.
    controller.close();
    stack->reportSuspended();
    controller.resume();
    EXPECT_EQ(2, stack->resumes.load());
    EXPECT_FALSE(InstallTideplayAdaptor::isSuspending());
    stack->reportResumed();
}

TEST_F(InstallAdaptorTest, CloseWaitsOnlyForInstallOperationsAndAnIdleCloseDoesNotWait) {
    controller.searchInstallService(app);
    // Waits that would outlast the watchdog: a close that waited at all
    // would fail the test.
    TideplayAdaptor::setLimits({1, std::chrono::hours(1)});
    // A player-side call in flight must not hold up the close. The suspend sees 0 install calls,
    // and any wait on the long limits would trip the watchdog.
    RemotePlayerImpl::incrementActiveNetworkCalls();
    controller.close();
    RemotePlayerImpl::decrementActiveNetworkCalls();
    EXPECT_EQ(0, stack->callsInFlightAtSuspend.load());
    resumeFully();

    // An install operation that outlasts the bound: the suspend is still
    // requested, with the operation running.
    TideplayAdaptor::setLimits({2, 10ms});
    // The install call is still running after the 10 ms bound, so the suspend goes ahead and
    // records 1 in flight. The counter is lowered only after close returns.
    RemoteInstallServiceImpl::incrementActiveNetworkCalls();
    controller.close();
    EXPECT_EQ(1, stack->callsInFlightAtSuspend.load());
    RemoteInstallServiceImpl::decrementActiveNetworkCalls();
    resumeFully();
    // One suspend per close in this test, two in all.
    EXPECT_EQ(2, stack->suspends.load());
}

TEST_F(InstallAdaptorTest, CloseAndResumeBeforeASearchDoNothing) {
    // No search has started the stack, so neither call reaches it and the refusal is never raised.
    controller.close();
    controller.resume();
    EXPECT_EQ(0, stack->suspends.load());
    EXPECT_EQ(0, stack->resumes.load());
    EXPECT_FALSE(InstallTideplayAdaptor::isSuspending());
}

TEST_F(InstallAdaptorTest, StartFailuresAreLoggedAndNothingIsFound) {
    orbelletest::LogCapture log;
    // Initialization fails, so no listener is registered. Publishing then reaches nobody, and the
    // failure is logged with the exception's text.
    stack->failInitialize = true;
    controller.searchInstallService(app);
    stack->discovery->publish({endpoint("fail-A")});
    EXPECT_TRUE(app->events().empty());
    EXPECT_EQ(1u, log.count("TidePlay initialize failed with std exception: no working folder "));

    stack->failInitialize = false;
    // Initialization now succeeds, but registering the listener fails, so again nothing is found
    // and one line is logged.
    stack->discovery->failAddListener = true;
    controller.searchInstallService(app);
    stack->discovery->publish({endpoint("fail-B")});
    EXPECT_TRUE(app->events().empty());
    EXPECT_EQ(1u, log.count("TidePlay discovery()->addListener failed with std exception: registrar gone "));
}

} // namespace
