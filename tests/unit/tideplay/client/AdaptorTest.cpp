#include "tideplay/client/DiscoveryController.h"
#include "tideplay/client/EndpointListChange.h"
#include "tideplay/client/RemotePlayerImpl.h"
#include "tideplay/client/StatusCallbackService.h"
#include "tideplay/client/TideplayAdaptor.h"
#include "tideplay/core/ServiceEndpointFilter.h"
#include "sdk/thrift/core/RecordRules.h"
#include "tests/unit/tideplay/core/FakeStackServices.h"
#include "support/FakeTidePlay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tideplay::DiscoveryController;
using tideplay::EndpointListChange;
using tideplay::RemoteMediaPlayer;
using tideplay::RemotePlayerImpl;
using tideplay::ServiceEndpoint;
using tideplay::TidePlay;
using tideplay::TideplayAdaptor;
using tidelink::service::Description;
using tidelink::service::Device;
using tidelink::service::DeviceCallback;
using tidelink::service::makeInetRoute;
using orbelletest::FakeTidePlay;

ServiceEndpoint endpoint(const std::string& uuid, const std::string& ipv4 = "10.0.0.2",
                         const std::string& name = "Living room", const std::string& sid = "zove.thin.pl") {
    Device device;
    device.uuid = uuid;
    device.friendlyName = name;
    device.__set_routes({{"inet", makeInetRoute(ipv4, "", 4000, 4001)}});
    Description description;
    description.sid = sid;
    description.friendlyName = "Player";
    return ServiceEndpoint(device, description);
}

std::vector<std::string> uuidsOf(const std::vector<ServiceEndpoint>& endpoints) {
    std::vector<std::string> uuids;
    for (const auto& e : endpoints) {
        uuids.push_back(e.getDeviceUuid() + "/" + e.getExtendedInfo().get("deviceIPv4Address"));
    }
    return uuids;
}

TEST(EndpointListChangeTest, RemovalsAndAdditionsInListOrder) {
    const auto a = endpoint("A"), b = endpoint("B"), c = endpoint("C"), bMoved = endpoint("B", "10.0.0.9");
    // The friendly name is no part of an endpoint's identity.
    const auto aRenamed = endpoint("A", "10.0.0.2", "Kitchen");
    const struct {
        const char* name;
        std::vector<ServiceEndpoint> previous, current;
        std::vector<std::string> removed, added;
    } cases[] = {
        {"equal lists", {a, b}, {a, b}, {}, {}},
        {"same endpoints, other order", {a, b}, {b, a}, {}, {}},
        {"first list", {}, {a, b}, {}, {"A/10.0.0.2", "B/10.0.0.2"}},
        {"emptied", {a, b, c}, {}, {"A/10.0.0.2", "B/10.0.0.2", "C/10.0.0.2"}, {}},
        {"route changed", {a, b}, {a, bMoved}, {"B/10.0.0.2"}, {"B/10.0.0.9"}},
        {"name changed only", {a}, {aRenamed}, {}, {}},
        {"mixed", {c, a, b}, {bMoved, a, endpoint("D")}, {"C/10.0.0.2", "B/10.0.0.2"}, {"B/10.0.0.9", "D/10.0.0.2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto change = EndpointListChange::between(c.previous, c.current);
        EXPECT_EQ(c.removed, uuidsOf(change.removed));
        EXPECT_EQ(c.added, uuidsOf(change.added));
    }
}

struct Event {
    std::string kind;
    std::string uuid;
    const RemoteMediaPlayer* player;
    std::string name;
};

class RecordingDiscovery : public tideplay::PlayerDiscoveryListener {
public:
    void deviceDiscovered(std::shared_ptr<RemoteMediaPlayer> player) override { note("found", player); }
    void deviceLost(std::shared_ptr<RemoteMediaPlayer> player) override { note("lost", player); }
    std::vector<std::string> kinds() {
        std::vector<std::string> out;
        for (const auto& e : events) {
            out.push_back(e.kind + " " + e.uuid);
        }
        return out;
    }
    std::vector<Event> events;

private:
    void note(const char* kind, const std::shared_ptr<RemoteMediaPlayer>& player) {
        events.push_back({kind, player->uniqueIdentifier(), player.get(), player->name()});
    }
};

// Adaptors, players and flags are process-wide, so every test works with
// device uuids of its own and leaves the stack resumed.
class AdaptorTest : public ::testing::Test {
protected:
    AdaptorTest() { stack->operationsInFlight = &RemotePlayerImpl::getActiveNetworkCalls; }

    std::shared_ptr<FakeTidePlay> stack = std::make_shared<FakeTidePlay>();
    std::shared_ptr<RecordingDiscovery> app = std::make_shared<RecordingDiscovery>();
    DiscoveryController controller{stack};
    playercore::Watchdog watchdog{60s, "adaptor test"};
};

TEST_F(AdaptorTest, SettingsOfTheSearch) {
    for (bool logs : {false, true}) {
        controller.searchDefaultPlayer(app, logs);
        EXPECT_EQ(logs ? "7" : "0", stack->lastSettings.at("log-level"));
        EXPECT_EQ("0", stack->lastSettings.at("perf-log-level"));
        EXPECT_EQ("no", stack->lastSettings.at("enable-cloud"));
        EXPECT_FALSE(stack->lastSettings.at("device-name").empty());
        EXPECT_FALSE(stack->lastSettings.at("zove-device-type").empty());
    }
}

TEST_F(AdaptorTest, FoundLostAndFoundAgainAsTheSameObject) {
    controller.searchDefaultPlayer(app);
    stack->discovery->publish({endpoint("fl-A"), endpoint("fl-B"), endpoint("fl-other", "10.0.0.3", "x", "zove.tp.install")});
    ASSERT_EQ((std::vector<std::string>{"found fl-A", "found fl-B"}), app->kinds());
    const RemoteMediaPlayer* a = app->events[0].player;
    const RemoteMediaPlayer* b = app->events[1].player;

    // Equal list: nothing.
    stack->discovery->publish({endpoint("fl-B"), endpoint("fl-A")});
    EXPECT_EQ(2u, app->events.size());

    // B moved and was renamed: lost, then found with the new endpoint already
    // in place; removals first.
    stack->discovery->publish({endpoint("fl-C"), endpoint("fl-A"), endpoint("fl-B", "10.0.0.9", "Den")});
    ASSERT_EQ((std::vector<std::string>{"found fl-A", "found fl-B", "lost fl-B", "found fl-C", "found fl-B"}),
              app->kinds());
    EXPECT_EQ(b, app->events[2].player);
    EXPECT_EQ(b, app->events[4].player);
    EXPECT_EQ("Den", app->events[4].name);

    // Everything gone, then A back: the same object as before.
    stack->discovery->publish({});
    stack->discovery->publish({endpoint("fl-A")});
    ASSERT_EQ(9u, app->events.size());
    EXPECT_EQ("lost fl-C", app->kinds()[5]);
    EXPECT_EQ("lost fl-A", app->kinds()[6]);
    EXPECT_EQ("lost fl-B", app->kinds()[7]);
    EXPECT_EQ("found fl-A", app->kinds()[8]);
    EXPECT_EQ(a, app->events[8].player);
    EXPECT_EQ(a, RemotePlayerImpl::getExistingPlayer("fl-A").get());
}

TEST_F(AdaptorTest, AListenerAddedLaterHearsTheKnownListOnceAndEverySearchReports) {
    stack->discovery->publish({endpoint("two-A"), endpoint("two-B")});
    controller.searchDefaultPlayer(app);
    // The stack repeats the list once per endpoint; equal lists say nothing.
    EXPECT_EQ((std::vector<std::string>{"found two-A", "found two-B"}), app->kinds());

    auto second = std::make_shared<RecordingDiscovery>();
    controller.searchDefaultPlayer(second);
    stack->discovery->publish({endpoint("two-A")});
    // The first adaptor still listens: the change reaches both, with the same
    // player object.
    EXPECT_EQ("lost two-B", app->kinds().back());
    EXPECT_EQ((std::vector<std::string>{"found two-A", "found two-B", "lost two-B"}), second->kinds());
    EXPECT_EQ(app->events[1].player, second->events[2].player);
}

TEST_F(AdaptorTest, TheFirstPlayerRegistersTheStatusServiceOnce) {
    controller.searchDefaultPlayer(app);
    stack->discovery->publish({endpoint("first-A"), endpoint("first-B")});
    stack->discovery->publish({endpoint("first-C")});
    // Only one player in the whole process registers; earlier tests may have
    // made it with another stack.
    EXPECT_LE(stack->callbackStarts.load(), 1);
    const int before = stack->callbackStarts;
    stack->discovery->publish({endpoint("first-D")});
    EXPECT_EQ(before, stack->callbackStarts.load());
}

TEST_F(AdaptorTest, StartFailuresAreLoggedAndNothingIsFound) {
    stack->failInitialize = true;
    controller.searchDefaultPlayer(app);
    stack->discovery->publish({endpoint("fail-A")});
    EXPECT_TRUE(app->events.empty());

    stack->failInitialize = false;
    stack->discovery->failAddListener = true;
    controller.searchDefaultPlayer(app);
    stack->discovery->publish({endpoint("fail-B")});
    EXPECT_TRUE(app->events.empty());
}

TEST_F(AdaptorTest, CloseAndResumeBeforeASearchDoNothing) {
    controller.close();
    controller.resume();
    EXPECT_EQ(0, stack->suspends.load());
    EXPECT_EQ(0, stack->resumes.load());
    EXPECT_FALSE(TideplayAdaptor::isSuspending());
}

TEST_F(AdaptorTest, CloseRefusesUntilResumeEvenBeforeTheSuspendIsReported) {
    controller.searchDefaultPlayer(app);
    stack->discovery->publish({endpoint("close-A")});
    // A resume with no close outstanding asks nothing of the stack.
    controller.resume();
    EXPECT_EQ(0, stack->resumes.load());

    const int stopsBefore = stack->callbackStops;
    controller.close();
    EXPECT_EQ(1, stack->suspends.load());
    EXPECT_EQ(stopsBefore + 1, stack->callbackStops.load());
    EXPECT_TRUE(TideplayAdaptor::isSuspending());
    // Player operations are refused with the stack's own domain, without a
    // connection (the endpoint's address is unreachable anyway).
    auto refused = RemotePlayerImpl::getExistingPlayer("close-A")->play();
    ASSERT_TRUE(refused.waitFor(30s));
    ASSERT_TRUE(refused.hasError());
    EXPECT_EQ(RemotePlayerImpl::kStackErrorDomain, refused.error().domain);

    // The browser's reset: resume before onSuspended. It must take effect.
    controller.resume();
    EXPECT_EQ(1, stack->resumes.load());
    EXPECT_FALSE(TideplayAdaptor::isSuspending());

    // The stack reports the suspend and then the resume; the status service
    // is registered again with a new sid.
    const int startsBefore = stack->callbackStarts;
    stack->reportSuspended();
    EXPECT_TRUE(TideplayAdaptor::isSuspendedReported());
    stack->reportResumed();
    EXPECT_FALSE(TideplayAdaptor::isSuspendedReported());
    EXPECT_EQ(startsBefore + 1, stack->callbackStarts.load());
    EXPECT_EQ("cb-" + std::to_string(stack->callbackStarts.load()),
              RemotePlayerImpl::processDeviceCallback().callbackService.sid);

    // Close, suspended, then resume: the classic cycle.
    controller.close();
    stack->reportSuspended();
    controller.resume();
    EXPECT_EQ(2, stack->resumes.load());
    EXPECT_FALSE(TideplayAdaptor::isSuspending());
    stack->reportResumed();
}

TEST_F(AdaptorTest, CloseWaitsForOperationsInFlightWithinItsBound) {
    controller.searchDefaultPlayer(app);
    // One operation that ends while close waits: the suspend comes after it.
    RemotePlayerImpl::incrementActiveNetworkCalls();
    std::thread finisher([] {
        std::this_thread::sleep_for(300ms);
        RemotePlayerImpl::decrementActiveNetworkCalls();
    });
    controller.close();
    finisher.join();
    EXPECT_EQ(0, stack->callsInFlightAtSuspend.load());
    stack->reportSuspended();
    controller.resume();
    stack->reportResumed();

    // One that outlasts every wait: the suspend is still requested, with the
    // operation running.
    RemotePlayerImpl::incrementActiveNetworkCalls();
    controller.close();
    EXPECT_EQ(1, stack->callsInFlightAtSuspend.load());
    RemotePlayerImpl::decrementActiveNetworkCalls();
    stack->reportSuspended();
    controller.resume();
    stack->reportResumed();
    EXPECT_EQ(2, stack->suspends.load());
}

// The close bound comes from the limits: with two short waits a close
// whose operation never ends returns at once, suspend requested.
TEST_F(AdaptorTest, CloseBoundComesFromTheLimits) {
    const TideplayAdaptor::Limits defaults = TideplayAdaptor::limits();
    TideplayAdaptor::setLimits({2, 10ms});
    controller.searchDefaultPlayer(app);
    RemotePlayerImpl::incrementActiveNetworkCalls();
    controller.close();
    EXPECT_EQ(1, stack->callsInFlightAtSuspend.load());
    EXPECT_EQ(1, stack->suspends.load());
    RemotePlayerImpl::decrementActiveNetworkCalls();
    stack->reportSuspended();
    controller.resume();
    stack->reportResumed();
    TideplayAdaptor::setLimits(defaults);
}

} // namespace
