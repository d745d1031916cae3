// The activity group over the real registrar on its unix socket: other
// devices' callbacks and providers are independent Python peers on
// loopback behind the handshake, ended by their process ids.

#include "core/activity/ActivityManager.h"
#include "core/activity/ActivityServiceConstants.h"
#include "core/activity/TimerManagerExpiryTimer.h"
#include "interfaces/activity/ActivityProvider.h"
#include "interfaces/activity/ActivityRegistrar.h"
#include "sdk/cpp/base/Configuration.h"
#include "sdk/cpp/base/KeepAlive.h"
#include "sdk/cpp/core/TTransportManager.h"
#include "support/ChildProcess.h"
#include "support/JsonLines.h"
#include "support/LogCapture.h"
#include "tests/integration/registry/RegistryStack.h"

#include <gtest/gtest.h>
#include <thrift/TApplicationException.h>
#include <thrift/concurrency/ThreadFactory.h>
#include <thrift/concurrency/TimerManager.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

namespace {

using namespace tidelink::service::activity;
using apache::thrift::concurrency::ThreadFactory;
using apache::thrift::concurrency::TimerManager;
using orbelletest::linesWith;
using tidelink::service::Description;
using tidelink::service::Device;
using tidelink::service::DeviceCallback;
using tidelink::service::ServiceRouter;

// Polls the condition for up to 20 s.
bool eventually(const std::function<bool()>& condition) {
    // Two thousand tries 10 ms apart make the 20 s; the condition is asked once more after the
    // last sleep, so one that turns true during that sleep still counts.
    for (int i = 0; i < 2000; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// Expiries a test runs by hand: what is scheduled, and with which delay.
class ManualExpiryTimer final : public ActivityExpiryTimer {
public:
    // Only records the task with its delay; nothing runs until a test calls fire, and tests read
    // the delay back to compare it with the lifetime they set.
    void add(std::shared_ptr<Runnable> task, std::chrono::milliseconds delay) override {
        std::lock_guard lock(mutex_);
        scheduled_.emplace_back(std::move(task), delay);
    }
    // Entries are matched by pointer identity, and every one holding this task goes; withdrawing a
    // task that is not listed changes nothing and does not throw.
    void remove(const std::shared_ptr<Runnable>& task) override {
        std::lock_guard lock(mutex_);
        std::erase_if(scheduled_, [&](const auto& entry) { return entry.first == task; });
    }
    // Returns a copy taken under the lock, so a test can inspect it while the group's threads add
    // or withdraw; entries stay in the order added, so back() is the latest.
    std::vector<std::pair<std::shared_ptr<Runnable>, std::chrono::milliseconds>> scheduled() {
        std::lock_guard lock(mutex_);
        return scheduled_;
    }
    // Runs the task as the timer would, taking it out first.
    void fire(const std::shared_ptr<Runnable>& task) {
        // remove() has released the lock before run() starts, so the task may call add or remove
        // here without deadlock, and scheduled() no longer lists it.
        remove(task);
        task->run();
    }

private:
    // Guards scheduled_, which both the test thread and the group's server threads reach.
    std::mutex mutex_;
    std::vector<std::pair<std::shared_ptr<Runnable>, std::chrono::milliseconds>> scheduled_;
};

// The Python peers, one process; their calls as JSON lines.
class Peers {
public:
    // Waits up to 20 s for the ready line, then up to 2 s for a line break before reading it; if
    // either wait fails, callbacks stays empty and provider and stall stay 0, which tests assert
    // on first.
    explicit Peers(const std::vector<std::string>& options)
        : child_(command(options)) {
        if (child_.waitForOutput("\"ready\"", std::chrono::seconds(20)) &&
            child_.waitForOutput("\n", std::chrono::seconds(2))) {
            const std::string ready = linesWith(child_.output(), "\"ready\"").at(0);
            std::smatch match;
            // For "callbacks": [40001, 40002] the capture is "40001, 40002", split at commas into
            // "40001" and " 40002"; stoi skips the leading blank, giving {40001, 40002}.
            if (std::regex_search(ready, match, std::regex("\"callbacks\": \\[([0-9, ]*)\\]"))) {
                std::istringstream list(match[1].str());
                for (std::string port; std::getline(list, port, ',');) {
                    callbacks.push_back(std::stoi(port));
                }
            }
            provider = orbelletest::jsonNumber(ready, "provider");
            stall = orbelletest::jsonNumber(ready, "stall");
        }
    }

    // Drains pending output, waiting at most 1 ms, then filters everything printed so far, so
    // counts grow over the whole test rather than since the last call.
    std::vector<std::string> lines(const std::string& needle) {
        child_.readAll(std::chrono::milliseconds(1));
        return linesWith(child_.output(), needle);
    }
    // True once at least count lines so far contain the needle, polling for up to 20 s through
    // eventually.
    bool waitForLines(const std::string& needle, size_t count) {
        return eventually([&] { return lines(needle).size() >= count; });
    }

    std::vector<int> callbacks;
    int provider = 0;
    // Port of the stalling peer started with --stall; like provider, 0 if the ready line never
    // came.
    int stall = 0;

private:
    // The peer script runs under python3 with STACK_GEN_PY after --gen-py, then the test's own
    // options such as --callbacks 1.
    static std::vector<std::string> command(const std::vector<std::string>& options) {
        std::vector<std::string> argv{"/usr/bin/python3", ACTIVITY_PEER_SCRIPT, "--gen-py", STACK_GEN_PY};
        argv.insert(argv.end(), options.begin(), options.end());
        return argv;
    }

    orbelletest::ChildProcess child_;
};

// A remote device on loopback at the given port; tests pass port 1 for devices meant not to
// answer.
Device peerDevice(const std::string& uuid, int port) { return registrystack::remoteDevice(uuid, "127.0.0.1", port); }

// The sid is the callback's service id and the tail of its device uuid: callbackAt("cb.search", p)
// names device "peer-cb.search", which the search test finds in the peer's log, and a subscription
// granted for it takes the sid as its id.
DeviceCallback callbackAt(const std::string& sid, int port) {
    DeviceCallback callback;
    callback.__set_device(peerDevice("peer-" + sid, port));
    callback.__set_callbackService(registrystack::service(sid));
    return callback;
}

// The key's fields are set in place, which leaves its isset flag unmarked; __set_key with its own
// value only marks it as set.
TPActivity activity(const std::string& serviceId, const std::string& activityId) {
    TPActivity a;
    a.key.__set_serviceId(serviceId);
    a.key.__set_activityId(activityId);
    a.__set_key(a.key);
    a.__set_type(ActivityType::DAC);
    return a;
}

// One connection to a service of the group on its unix socket, as callers
// in this process make it.
template <typename Client>
class LocalClient {
public:
    // Opens a fresh buffered binary-protocol connection over the internal transport for the
    // service and closes it on destruction, so each activityRegistrar() or provider() call in a
    // test is one connection for one statement.
    explicit LocalClient(const Description& service)
        : transport_(std::make_shared<apache::thrift::transport::TBufferedTransport>(
              tidelink::service::TTransportManager::getInternalTransport(service))),
          client_(std::make_shared<apache::thrift::protocol::TBinaryProtocol>(transport_)) {
        transport_->open();
    }
    ~LocalClient() { transport_->close(); }
    Client* operator->() { return &client_; }

private:
    // Declared before client_ so it is built first: client_'s protocol is made from it in the
    // initializer list.
    std::shared_ptr<apache::thrift::transport::TTransport> transport_;
    Client client_;
};

class ActivityGroupTest : public registrystack::RegistrarStack {
protected:
    // Limits are filled here, before any startGroup passes them on, so a test may still change a
    // field such as subscriptionLifetime before starting the group.
    ActivityGroupTest() {
        // Every outgoing head names this device's type.
        tidelink::base::Configuration::getInstance().set("zove-device-type", "A2TEST");
        timers->threadFactory(std::make_shared<ThreadFactory>());
        timers->start();
        // Short enough that a stalling peer costs the tests little, long
        // enough for a loaded machine.
        limits.connectTimeoutMs = 3000;
        limits.readTimeoutMs = 3000;
        limits.writeTimeoutMs = 3000;
        limits.receiveTimeoutMs = 5000;
    }
    ~ActivityGroupTest() override {
        // Stops the group only if a test started it; threads_ stays empty otherwise.
        if (!threads_.empty()) {
            stopActivityManager(threads_);
        }
        timers->stop();
        // Its detached dispatcher may still be leaving.
        tidelink::base::keepForProcessLifetime(timers);
    }

    // Builds the group's threads with this expiry timer and the current limits, starts them, then
    // waits until registrar and provider are both served; a failed ASSERT here returns from this
    // helper only, and the test goes on.
    void startGroup(std::shared_ptr<ActivityExpiryTimer> timer) {
        threads_ = newActivityManager(std::move(timer), limits);
        for (auto& thread : threads_) {
            thread.start();
        }
        ASSERT_TRUE(registrystack::waitUntilServed(makeActivityRegistrarDescription()));
        ASSERT_TRUE(registrystack::waitUntilServed(makeActivityProviderDescription()));
    }
    // Leaves threads_ in place; a later startGroup replaces them, as the stop-and-restart test
    // does.
    void stopGroup() { stopActivityManager(threads_); }

    LocalClient<ActivityRegistrarClient> activityRegistrar() {
        return LocalClient<ActivityRegistrarClient>(makeActivityRegistrarDescription());
    }
    LocalClient<ActivityProviderClient> provider() {
        return LocalClient<ActivityProviderClient>(makeActivityProviderDescription());
    }
    // Asked anew on each call, since a restart replaces the manager; after stopGroup it is empty,
    // as the last test expects.
    std::shared_ptr<ActivitySubscriptionManager> subscriptions() {
        return ActivityManager::getInstance().subscriptionManager();
    }

    // A real timer manager, started by the fixture, for tests that give the group a
    // TimerManagerExpiryTimer and count its tasks.
    std::shared_ptr<TimerManager> timers = std::make_shared<TimerManager>();
    std::shared_ptr<ManualExpiryTimer> manual = std::make_shared<ManualExpiryTimer>();
    ActivityLimits limits;

private:
    std::vector<tidelink::service::ThreadHandle> threads_;
};

TEST_F(ActivityGroupTest, RegistrationsReachSubscribersInOrderAndOneIdIsOneEntry) {
    Peers peers({"--callbacks", "1"});
    ASSERT_EQ(peers.callbacks.size(), 1u);
    startGroup(manual);
    ActivityProviderSubscription granted;
    provider()->subscribeToChanges(granted, callbackAt("cb.one", peers.callbacks[0]));
    EXPECT_EQ(granted.subscriptionId, "cb.one");
    // With default limits a subscription is granted 600000 ms and named by its callback's sid.
    EXPECT_EQ(granted.expirationTimeInMillis, 600000);
    EXPECT_EQ(granted.publisher.uuid, platform.device.uuid);

    // Both registrations carry activity id X, so the second replaces the first, and deregistering
    // svc.third with X still removes it; the key without a service id and with an unstored
    // activity id is deregistered without telling anyone.
    Device registering = peerDevice("registering-device", 1);
    activityRegistrar()->registerActivity(registering, activity("svc.first", "X"));
    activityRegistrar()->registerActivity(registering, activity("svc.second", "X"));
    BasicActivityKey unknown;
    unknown.__set_activityId("not-stored");
    activityRegistrar()->deregisterActivity(registering, unknown);
    BasicActivityKey stored;
    stored.__set_serviceId("svc.third");
    stored.__set_activityId("X");
    activityRegistrar()->deregisterActivity(registering, stored);

    // The removal is the last event, so once it arrives all are in; exactly three means the
    // unknown key told subscribers nothing.
    ASSERT_TRUE(peers.waitForLines("\"event\": \"activityRemoved\"", 1));
    auto told = peers.lines("\"event\": \"activity");
    ASSERT_EQ(told.size(), 3u);
    EXPECT_NE(told[0].find("\"activityAdded\""), std::string::npos);
    EXPECT_NE(told[0].find("\"serviceId\": \"svc.first\""), std::string::npos);
    EXPECT_NE(told[1].find("\"activityAdded\""), std::string::npos);
    EXPECT_NE(told[1].find("\"serviceId\": \"svc.second\""), std::string::npos);
    EXPECT_NE(told[2].find("\"activityRemoved\""), std::string::npos);
    for (const auto& line : told) {
        EXPECT_NE(line.find("\"origin\": \"registering-device\""), std::string::npos) << line;
    }
    EXPECT_EQ(ActivityManager::getInstance().store()->count(), 0u);
}

TEST_F(ActivityGroupTest, TheStoreKeepsTheLastRegistrationOfAnId) {
    startGroup(manual);
    activityRegistrar()->registerActivity(Device(), activity("svc.first", "X"));
    activityRegistrar()->registerActivity(Device(), activity("svc.second", "X"));
    activityRegistrar()->registerActivity(Device(), activity("svc.first", "Y"));
    // svc.second/X replaces svc.first/X in its place at the front, and svc.first/Y is a new entry
    // after it, so two remain.
    auto stored = ActivityManager::getInstance().store()->getActivities();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].key.serviceId, "svc.second");
    EXPECT_EQ(stored[1].key.activityId, "Y");
}

TEST_F(ActivityGroupTest, SearchAnswersEveryProviderAndAsksTheReachableOnes) {
    orbelletest::LogCapture log;
    Peers peers({"--provider", "--callbacks", "1"});
    ASSERT_NE(peers.provider, 0);
    startGroup(manual);
    const DeviceCallback caller = callbackAt("cb.search", peers.callbacks.at(0));

    // This device's own provider is known to the registrar; it is asked
    // through the route the test platform gives it, where nobody listens.
    std::vector<Device> found;
    activityRegistrar()->searchActivities(found, caller);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].uuid, platform.device.uuid);

    const Device reachable = peerDevice("provider-reachable", peers.provider);
    const Device unreachable = peerDevice("provider-gone", 1);
    ServiceRouter::getInstance().addRecord(unreachable, {makeActivityProviderDescription()});
    ServiceRouter::getInstance().addRecord(reachable, {makeActivityProviderDescription()});
    ServiceRouter::getInstance().addRecord(peerDevice("no-provider", 1), {registrystack::service("zove.other")});
    // Two of the three new devices offer the activity provider service; search lists every such
    // device whether or not it answers, and found is filled anew, so the count is three, not four.
    activityRegistrar()->searchActivities(found, caller);
    std::vector<std::string> uuids;
    for (const auto& device : found) {
        uuids.push_back(device.uuid);
    }
    std::sort(uuids.begin(), uuids.end());
    EXPECT_EQ(uuids, (std::vector<std::string>{platform.device.uuid, "provider-gone", "provider-reachable"}));

    // Only the reachable peer is asked for its activities, naming the caller's callback; the
    // unreachable one leaves one logged error.
    ASSERT_TRUE(peers.waitForLines("\"event\": \"getCurrentActivities\"", 1));
    auto asked = peers.lines("\"event\": \"getCurrentActivities\"");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("\"callbackSid\": \"cb.search\""), std::string::npos);
    EXPECT_NE(asked[0].find("\"callbackUuid\": \"peer-cb.search\""), std::string::npos);
    EXPECT_EQ(log.count("** Error accessing Activity Provider at  (provider-gone)"), 1u);
}

TEST_F(ActivityGroupTest, CurrentActivitiesGoToTheCallbackNamed) {
    Peers peers({"--callbacks", "1"});
    startGroup(manual);
    const DeviceCallback caller = callbackAt("cb.current", peers.callbacks.at(0));
    provider()->getCurrentActivities(caller);
    // The first answer is awaited before registering, so it reflects the still-empty store.
    ASSERT_TRUE(peers.waitForLines("\"event\": \"activitiesFound\"", 1));
    activityRegistrar()->registerActivity(Device(), activity("svc", "A"));
    provider()->getCurrentActivities(caller);
    ASSERT_TRUE(peers.waitForLines("\"event\": \"activitiesFound\"", 2));
    auto found = peers.lines("\"event\": \"activitiesFound\"");
    EXPECT_NE(found[0].find("\"activities\": []"), std::string::npos) << found[0];
    EXPECT_NE(found[1].find("\"activityId\": \"A\""), std::string::npos) << found[1];
    // Registered with an empty Device, the activity's origin is this device's own uuid.
    EXPECT_NE(found[1].find("\"origin\": \"" + platform.device.uuid + "\""), std::string::npos) << found[1];
}

TEST_F(ActivityGroupTest, ExpiriesEndOnlyTheSubscriptionTheyWereScheduledFor) {
    orbelletest::LogCapture log;
    // Set before startGroup so the group gets it; the grant and the scheduled delay both carry it.
    limits.subscriptionLifetime = std::chrono::milliseconds(1234);
    startGroup(manual);
    auto expiryOf = [this] { return manual->scheduled().back().first; };

    // Expiry ends a subscription.
    ActivityProviderSubscription granted;
    provider()->subscribeToChanges(granted, callbackAt("cb.a", 1));
    EXPECT_EQ(granted.expirationTimeInMillis, 1234);
    ASSERT_EQ(manual->scheduled().size(), 1u);
    EXPECT_EQ(manual->scheduled()[0].second, std::chrono::milliseconds(1234));
    manual->fire(expiryOf());
    EXPECT_TRUE(eventually([&] { return subscriptions()->subscriptionCount() == 0; }));

    // Renewal withdraws the old expiry and schedules its own.
    provider()->subscribeToChanges(granted, callbackAt("cb.b", 1));
    auto first = expiryOf();
    provider()->renewSubscription(granted, "cb.b");
    EXPECT_EQ(granted.subscriptionId, "cb.b");
    EXPECT_EQ(granted.expirationTimeInMillis, 1234);
    ASSERT_EQ(manual->scheduled().size(), 1u);
    auto renewed = expiryOf();
    EXPECT_NE(first, renewed);
    first->run(); // had it run anyway, it would change nothing
    manual->fire(renewed);
    EXPECT_TRUE(eventually([&] { return subscriptions()->subscriptionCount() == 0; }));

    // Cancel keeps the expiry pending; a new subscription under the id is
    // not ended by it, and it still logs.
    provider()->subscribeToChanges(granted, callbackAt("cb.c", 1));
    auto cancelled = expiryOf();
    provider()->cancelSubscription("cb.c");
    EXPECT_EQ(manual->scheduled().size(), 1u);
    // Now two expiries are scheduled, the cancelled one and this one; firing the cancelled one
    // removes it and leaves the new subscription standing.
    provider()->subscribeToChanges(granted, callbackAt("cb.c", 1));
    const size_t expiredBefore = log.count("Expired subscription: id=cb.c");
    manual->fire(cancelled);
    EXPECT_TRUE(eventually([&] { return log.count("Expired subscription: id=cb.c") == expiredBefore + 1; }));
    EXPECT_EQ(subscriptions()->subscriptionCount(), 1u);

    // Subscribing again under a held id withdraws the earlier expiry.
    auto held = expiryOf();
    provider()->subscribeToChanges(granted, callbackAt("cb.c", 1));
    ASSERT_EQ(manual->scheduled().size(), 1u);
    EXPECT_NE(expiryOf(), held);
    EXPECT_EQ(subscriptions()->subscriptionCount(), 1u);
}

TEST_F(ActivityGroupTest, RenewingAnUnknownIdFailsTheCall) {
    startGroup(manual);
    ActivityProviderSubscription granted;
    try {
        provider()->renewSubscription(granted, "never-subscribed");
        FAIL() << "renewal of an unknown id answered";
    } catch (const apache::thrift::TApplicationException& e) {
        EXPECT_EQ(e.getType(), apache::thrift::TApplicationException::UNKNOWN);
        // The server turns the handler's exception into an UNKNOWN application exception carrying
        // its message, here the one std::map::at gives for a missing key.
        EXPECT_STREQ(e.what(), "map::at:  key not found");
    }
    // The server goes on serving.
    EXPECT_EQ(provider()->changeActivityAccessLevel(Device(), BasicActivityKey(), 1),
              ActivityAccessChangeResult::FAILURE_NO_PERMISSION_TO_MODIFY);
    // Each call opens a new connection; with an empty device and key the registrar reports the
    // activity absent, while the provider answers no permission.
    EXPECT_EQ(activityRegistrar()->changeActivityAccessLevel(Device(), Device(), BasicActivityKey(), 1),
              ActivityAccessChangeResult::FAILURE_ACTIVITY_NOT_PRESENT);
}

TEST_F(ActivityGroupTest, ExpiryOnTheTimerManagerEndsASubscription) {
    limits.subscriptionLifetime = std::chrono::milliseconds(50);
    startGroup(std::make_shared<TimerManagerExpiryTimer>(timers));
    ActivityProviderSubscription granted;
    provider()->subscribeToChanges(granted, callbackAt("cb.timed", 1));
    EXPECT_TRUE(eventually([&] { return subscriptions()->subscriptionCount() == 0; }));
    // The task has run and left the timer manager empty, so nothing stays pending once an expiry
    // fires.
    EXPECT_EQ(timers->taskCount(), 0u);
}

// Thrift's own remove() throws for a task it does not hold.
TEST_F(ActivityGroupTest, TheTimerSeamWithdrawsOnlyWhatIsScheduled) {
    TimerManagerExpiryTimer timer(timers);
    // An empty weak pointer and a one-hour delay mean the task never runs here; only adding and
    // withdrawing are under test.
    auto task = std::make_shared<ActivityExpireCallback>(std::weak_ptr<ActivitySubscriptionManager>(), "id", 1);
    EXPECT_NO_THROW(timer.remove(task));
    timer.add(task, std::chrono::hours(1));
    EXPECT_EQ(timers->taskCount(), 1u);
    EXPECT_NO_THROW(timer.remove(task));
    EXPECT_EQ(timers->taskCount(), 0u);
    // Withdrawing again once it is gone must not throw either.
    EXPECT_NO_THROW(timer.remove(task));
}

TEST_F(ActivityGroupTest, UnreachableAndStallingSubscribersDoNotKeepTheOthersWaiting) {
    orbelletest::LogCapture log;
    Peers peers({"--callbacks", "1", "--stall"});
    ASSERT_NE(peers.stall, 0);
    startGroup(manual);
    // Subscribers are told in id order: these two come first.
    ActivityProviderSubscription granted;
    provider()->subscribeToChanges(granted, callbackAt("a.unreachable", 1));
    provider()->subscribeToChanges(granted, callbackAt("b.stalling", peers.stall));
    provider()->subscribeToChanges(granted, callbackAt("c.good", peers.callbacks.at(0)));
    // One registration reaches all three subscribers: the good one still gets activityAdded and
    // the stalling peer reports it stalled, while two failed connections are logged for the
    // unreachable and stalling subscribers.
    activityRegistrar()->registerActivity(Device(), activity("svc", "A"));
    EXPECT_TRUE(peers.waitForLines("\"event\": \"activityAdded\"", 1));
    EXPECT_TRUE(peers.waitForLines("\"event\": \"stalled\"", 1));
    EXPECT_EQ(log.count("Connection to ActivityProviderCallback failed"), 2u);
}

TEST_F(ActivityGroupTest, StopWithdrawsPendingExpiriesAndTheGroupStartsAgainEmpty) {
    startGroup(std::make_shared<TimerManagerExpiryTimer>(timers));
    ActivityProviderSubscription granted;
    provider()->subscribeToChanges(granted, callbackAt("cb.one", 1));
    provider()->subscribeToChanges(granted, callbackAt("cb.two", 1));
    provider()->cancelSubscription("cb.two");
    activityRegistrar()->registerActivity(Device(), activity("svc", "A"));
    // One expiry per subscription, the cancelled one's included, since cancel leaves it pending;
    // registering an activity adds no timer task.
    EXPECT_EQ(timers->taskCount(), 2u);
    stopGroup();
    // Stopping withdrew both pending expiries, emptied the store and dropped the subscription
    // manager.
    EXPECT_EQ(timers->taskCount(), 0u);
    EXPECT_EQ(ActivityManager::getInstance().store()->count(), 0u);
    EXPECT_FALSE(subscriptions());

    // Restarted on the same timer manager, the group keeps nothing from before: no subscriptions,
    // and search finds only this device's provider.
    startGroup(std::make_shared<TimerManagerExpiryTimer>(timers));
    EXPECT_EQ(subscriptions()->subscriptionCount(), 0u);
    provider()->subscribeToChanges(granted, callbackAt("cb.one", 1));
    EXPECT_EQ(subscriptions()->subscriptionCount(), 1u);
    std::vector<Device> found;
    activityRegistrar()->searchActivities(found, callbackAt("cb.one", 1));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].uuid, platform.device.uuid);
}

} // namespace
