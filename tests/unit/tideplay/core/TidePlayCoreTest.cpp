/*
 * Tests for TidePlayCore's lifecycle, driven against FakeStackServices, whose shared journal
 * records every call in order, and against a RecordingStateListener. Each fixture builds a core
 * whose first limit is the five start attempts checked below. start() runs initialize, which
 * returns the handle of the core's thread. Tests push events by posting SystemMessages to the
 * "main" thread or by calling the core, and often queue a network change behind an event to know
 * it has been handled. The fixture destroys the core, joins its thread and clears the process-wide
 * Configuration, so settings do not leak between tests.
 */
#include "tideplay/core/TidePlayCore.h"

#include "core/MessageableThread.h"
#include "core/SystemMessage.h"
#include "sdk/cpp/base/Configuration.h"
#include "sdk/cpp/base/Exception.h"
#include "tests/unit/tideplay/core/FakeStackServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using playercore::FakeStackServices;
using playercore::RecordingStateListener;
using playercore::Watchdog;
using tidelink::base::Configuration;
using tidelink::base::SystemMessage;
using tideplay::TidePlayCore;
using tidelink::base::Exception;

// Filled in order: is every call of `expected` in `calls`, in that order?
bool inOrder(const std::vector<std::string>& calls, const std::vector<std::string>& expected) {
    // Each search starts just past the previous match, so a name expected twice must appear twice.
    // Other calls may come in between. Example: calls {a,x,b} with expected {a,b} passes, but
    // expected {b,a} fails because the search for a starts after b.
    auto at = calls.begin();
    for (const auto& call : expected) {
        at = std::find(at, calls.end(), call);
        if (at == calls.end()) {
            return false;
        }
        ++at;
    }
    return true;
}

// Joins the calls, each followed by a space, for the failure message.
std::string shown(const std::vector<std::string>& calls) {
    std::string text;
    for (const auto& call : calls) {
        text += call + " ";
    }
    return text;
}

class TidePlayCoreTest : public testing::Test {
protected:
    TidePlayCoreTest() { core = std::make_shared<TidePlayCore>(services, TidePlayCore::Limits{5, 1}); }
    // destroy comes before join because the core's thread runs until the core stops. Configuration
    // is a singleton, so it is cleared here for the next test.
    ~TidePlayCoreTest() override {
        core->destroy();
        if (thread) {
            thread->join();
        }
        Configuration::getInstance().clear();
    }

    // initialize returns a handle only when this call started the core. A failed ASSERT here ends
    // only this helper, not the test.
    void start(std::map<std::string, std::string> settings = {}) {
        thread = core->initialize(settings, &listener);
        ASSERT_TRUE(thread);
    }

    std::shared_ptr<FakeStackServices> services = std::make_shared<FakeStackServices>();
    std::shared_ptr<TidePlayCore> core;
    std::shared_ptr<tidelink::service::ThreadHandle> thread;
    RecordingStateListener listener;
    // The watchdog fails the test if it is still running after 60 s.
    Watchdog watchdog{std::chrono::seconds(60), "core test"};
};

TEST_F(TidePlayCoreTest, StartsInOrderSuspendsResumesAndDestroys) {
    tidelink::service::Device self;
    self.uuid = "SELF";
    tidelink::service::Device other;
    other.uuid = "TV-1";
    tidelink::service::Description mine;
    mine.sid = "mine";
    tidelink::service::Description player;
    player.sid = "zove.thin.pl";
    // The local record uses the uuid "SELF", which the fake reports as the local device, while
    // "TV-1" stands for a remote device.
    services->records = {{mine, self}, {player, other}};

    start();
    ASSERT_TRUE(listener.waitFor("initialized"));
    EXPECT_EQ(core->state(), TidePlayCore::Running);
    EXPECT_TRUE(inOrder(services->journal.calls(),
                        {"reachability.start", "engine.start", "registrar.start", "auth.start", "dmgr.start",
                         "external.start:inet", "dm.startAll", "dm.create:zove.dmgr"}))
        << shown(services->journal.calls());
    // The fake hands out ports counting up from 41000. The first one taken becomes the plain port
    // and the second the secure port.
    EXPECT_EQ(services->plainPort, 41000);
    EXPECT_EQ(services->securePort, 41001);

    // Each repeated or out-of-place call is expected to change nothing; the counts below check it.
    core->resume(); // ignored while running
    core->suspend();
    core->suspend(); // ignored while suspended
    ASSERT_TRUE(listener.waitFor("suspended"));
    // Only the other device's service is expired.
    EXPECT_EQ(services->journal.count("expired:zove.thin.pl@TV-1"), 1u);
    // The record on "SELF" is local, so suspending does not expire it.
    EXPECT_EQ(services->journal.count("expired:mine@SELF"), 0u);
    // Suspending deletes each remote record from the router, expires it, withdraws the device
    // manager service, and only then suspends discovery.
    EXPECT_TRUE(inOrder(services->journal.calls(), {"router.delete:zove.thin.pl", "expired:zove.thin.pl@TV-1",
                                                    "dm.remove:zove.dmgr", "dm.suspend"}));
    core->resume();
    ASSERT_TRUE(listener.waitFor("resumed"));
    // Resuming recreates the external servers before discovery resumes.
    EXPECT_TRUE(inOrder(services->journal.calls(), {"dm.suspend", "external.recreate:inet", "dm.resume"}));

    core->destroy();
    core->destroy(); // ignored: already stopped
    thread->join();
    EXPECT_EQ(core->state(), TidePlayCore::Stopped);
    EXPECT_EQ(listener.count("suspended"), 1u);
    EXPECT_EQ(listener.count("resumed"), 1u);
    EXPECT_EQ(listener.count("destroyed"), 1u);
    // Stopping runs in roughly the reverse order of starting. The timer, router and reachability
    // stop last.
    EXPECT_TRUE(inOrder(services->journal.calls(),
                        {"dm.stop", "external.stop:inet", "engine.stop", "auth.stop", "dmgr.stop", "registrar.stop",
                         "timer.stop", "router.stop", "reachability.stop"}))
        << shown(services->journal.calls());
    // Stopping removes the device id from the configuration; the final test checks that a new run
    // writes it again.
    EXPECT_FALSE(Configuration::getInstance().has("device-id"));
}

TEST_F(TidePlayCoreTest, NetworkChangeWhileStartingIsIgnored) {
    // With this off, the core stays in Starting until the test itself posts RegistrarUp.
    services->registrarComesUp = false;
    start();
    // This change arrives while the core is still starting. The journal shows WifiReachable as
    // kind 1, and that kind must never reach discovery.
    core->onNetworkChanged(tideplay::WifiReachable);
    // The registrar comes up after the network change was taken from the queue.
    tidelink::base::MessageableThread::postTo("main", new SystemMessage(SystemMessage::RegistrarUp));
    ASSERT_TRUE(listener.waitFor("initialized"));
    EXPECT_EQ(services->journal.count("dm.network:1"), 0u);
    EXPECT_EQ(listener.count("networkChanged"), 0u);

    // While running, a network change withdraws the device manager service, refreshes local
    // records, tells discovery, republishes and recreates the external servers.
    core->onNetworkChanged(tideplay::WanReachable);
    ASSERT_TRUE(listener.waitFor("networkChanged"));
    EXPECT_TRUE(inOrder(services->journal.calls(), {"dm.remove:zove.dmgr", "router.refreshLocal", "dm.network:2",
                                                    "dm.create:zove.dmgr", "external.recreate:inet"}));
    EXPECT_EQ(core->state(), TidePlayCore::Running);
    // No network: nothing is published again.
    services->journal.clear();
    core->onNetworkChanged(tideplay::NotReachable);
    // Two network changes have now been reported in total. With no network, discovery is told
    // (kind 0), but nothing is published again.
    ASSERT_TRUE(listener.waitFor("networkChanged", 2));
    EXPECT_EQ(services->journal.count("dm.network:0"), 1u);
    EXPECT_EQ(services->journal.count("dm.create:zove.dmgr"), 0u);
}

TEST_F(TidePlayCoreTest, SuspendWhileStartingIsAppliedAfterStart) {
    services->registrarComesUp = false;
    start();
    // This suspend is requested while starting. It is applied after start completes, so the
    // listener hears initialized first and then suspended.
    core->suspend();
    tidelink::base::MessageableThread::postTo("main", new SystemMessage(SystemMessage::RegistrarUp));
    ASSERT_TRUE(listener.waitFor("suspended"));
    EXPECT_EQ(listener.events(), (std::vector<std::string>{"initialized", "suspended"}));
    EXPECT_EQ(core->state(), TidePlayCore::Suspended);
}

TEST_F(TidePlayCoreTest, SuspendThenResumeWhileStartingLeavesItRunning) {
    services->registrarComesUp = false;
    start();
    // The resume cancels the pending suspend, so the listener never hears suspended.
    core->suspend();
    core->resume();
    tidelink::base::MessageableThread::postTo("main", new SystemMessage(SystemMessage::RegistrarUp));
    ASSERT_TRUE(listener.waitFor("initialized"));
    // A network change queued behind shows the queue has been worked through.
    core->onNetworkChanged(tideplay::WifiReachable);
    ASSERT_TRUE(listener.waitFor("networkChanged"));
    EXPECT_EQ(listener.count("suspended"), 0u);
    EXPECT_EQ(core->state(), TidePlayCore::Running);
}

TEST_F(TidePlayCoreTest, FailedStartIsRetriedUndoingOnlyThatAttempt) {
    // The first two registrar starts throw, so three attempts are made and the third succeeds.
    services->registrarFailures = 2;
    start();
    ASSERT_TRUE(listener.waitFor("initialized"));
    auto calls = services->journal.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "registrar.start"), 3);
    // Each failed attempt undid what it had started, and nothing more.
    for (const char* part : {"reachability", "engine", "registrar"}) {
        // Each failed attempt stopped the three steps it had started, and nothing that comes after
        // the registrar.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string(part) + ".start"), 3) << part;
        EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string(part) + ".stop"), 2) << part;
    }
    // The undo runs in reverse: registrar, engine, then reachability. The next attempt then starts
    // again from reachability.
    EXPECT_TRUE(inOrder(calls, {"registrar.start", "registrar.stop", "engine.stop", "reachability.stop",
                                "reachability.start", "engine.start", "registrar.start"}));
    EXPECT_EQ(core->state(), TidePlayCore::Running);
}

TEST_F(TidePlayCoreTest, GivesUpAfterFiveFailedAttempts) {
    // Far more failures than the limit of five attempts. The core gives up, reports destroyed
    // without ever reporting initialized, and ends Stopped.
    services->registrarFailures = 100;
    start();
    ASSERT_TRUE(listener.waitFor("destroyed"));
    thread->join();
    EXPECT_EQ(services->journal.count("registrar.start"), 5u);
    EXPECT_EQ(listener.count("initialized"), 0u);
    EXPECT_EQ(core->state(), TidePlayCore::Stopped);
    EXPECT_EQ(services->journal.count("engine.stop"), 5u);
    EXPECT_EQ(services->journal.count("reachability.stop"), 5u);
}

TEST_F(TidePlayCoreTest, LateListenerToldAtOnceAndOnlyOnce) {
    start({{"zove-device-name", "first"}});
    ASSERT_TRUE(listener.waitFor("initialized"));
    RecordingStateListener late;
    // The core is already running, so this returns no thread and its settings are ignored. The new
    // listener is told initialized at once, during the call.
    auto second = core->initialize({{"zove-device-name", "second"}}, &late);
    EXPECT_FALSE(second);
    EXPECT_EQ(late.count("initialized"), 1u);
    EXPECT_EQ(Configuration::getInstance().get("zove-device-name"), "first");
    // Registering a listener that is already registered does not tell it again.
    core->initialize({}, &late);
    core->initialize({}, &listener);
    EXPECT_EQ(late.count("initialized"), 1u);
    EXPECT_EQ(listener.count("initialized"), 1u);
    // A null listener is rejected both when adding and when removing.
    EXPECT_THROW(core->initialize({}, nullptr), Exception);
    EXPECT_THROW(core->removeStateListener(nullptr), Exception);
    core->removeStateListener(&late);
    core->suspend();
    ASSERT_TRUE(listener.waitFor("suspended"));
    EXPECT_EQ(late.count("suspended"), 0u);
}

TEST_F(TidePlayCoreTest, InvalidSettingsLeaveCoreStopped) {
    // The invalid value is rejected before any service is touched. The core stays Stopped and can
    // still be started afterwards.
    EXPECT_THROW(core->initialize({{"enable-inet", "no"}}, &listener), Exception);
    EXPECT_EQ(core->state(), TidePlayCore::Stopped);
    EXPECT_TRUE(services->journal.calls().empty());
    start();
    ASSERT_TRUE(listener.waitFor("initialized"));
}

TEST_F(TidePlayCoreTest, ThreadFatalRestartsDiscoveryCallbackAndKeepsRunning) {
    start();
    ASSERT_TRUE(listener.waitFor("initialized"));
    // A fatal thread message restarts the discovery callback and reports discoveryFailure. The
    // later suspend shows the core is still working.
    tidelink::base::MessageableThread::postTo("main", new SystemMessage(SystemMessage::ThreadFatal));
    ASSERT_TRUE(listener.waitFor("discoveryFailure"));
    EXPECT_EQ(services->journal.count("discoveryCallback.restart"), 1u);
    core->suspend();
    ASSERT_TRUE(listener.waitFor("suspended"));
}

// Enabling the cloud adds a "cloud" channel to the external servers, next to "inet".
const std::map<std::string, std::string> kCloudSettings{{"enable-cloud", "yes"},
                                                        {"zove-device-type", "T1"},
                                                        {"cert-path", "/etc/ca.pem"},
                                                        {"access-token", "token-1"},
                                                        {"account-id", "acct-1"}};

TEST_F(TidePlayCoreTest, AccountChangeWhileRunningWithdrawsAndRepublishes) {
    tidelink::service::Device other;
    other.uuid = "TV-1";
    tidelink::service::Description player;
    player.sid = "zove.thin.pl";
    services->records = {{player, other}};
    start();
    ASSERT_TRUE(listener.waitFor("initialized"));
    services->journal.clear();
    // changeAccount finishes its work before it returns, so the checks below need no wait.
    core->changeAccount("acct-2");
    EXPECT_EQ(listener.count("accountChanged"), 1u);
    // The cleanup sees the new account id, so the id is written before the cleanup runs. Discovery
    // receives the one remaining record, and the device manager service is republished last.
    EXPECT_TRUE(inOrder(services->journal.calls(), {"dm.remove:zove.dmgr", "expired:zove.thin.pl@TV-1",
                                                    "auth.cleanup:acct-2", "router.refreshLocal", "dm.changeAccount:1",
                                                    "dm.create:zove.dmgr"}))
        << shown(services->journal.calls());
    EXPECT_EQ(Configuration::getInstance().get("account-id"), "acct-2");
    // The hint is expected to be twelve characters long.
    EXPECT_EQ(Configuration::getInstance().get("account-hint").size(), 12u);
    EXPECT_EQ(core->state(), TidePlayCore::Running);
}

TEST_F(TidePlayCoreTest, TokenExpiryRightAfterANewTokenChangesNothing) {
    start(kCloudSettings);
    ASSERT_TRUE(listener.waitFor("initialized"));
    EXPECT_EQ(services->journal.count("external.start:cloud"), 1u);
    // A token set through changeAccessToken is fresh. The expiry that follows must leave both the
    // token and the account as they are.
    core->changeAccessToken("token-2");
    EXPECT_EQ(Configuration::getInstance().get("access-token"), "token-2");
    tidelink::base::MessageableThread::postTo("main", new SystemMessage(SystemMessage::AuthTokenExpired));
    // Handled in queue order: the network change behind it shows it is done.
    core->onNetworkChanged(tideplay::WifiReachable);
    ASSERT_TRUE(listener.waitFor("networkChanged"));
    EXPECT_EQ(listener.count("tokenExpired"), 0u);
    EXPECT_EQ(Configuration::getInstance().get("access-token"), "token-2");
    EXPECT_EQ(Configuration::getInstance().get("account-id"), "acct-1");
}

TEST_F(TidePlayCoreTest, TokenFromTheSettingsExpiresAtOnce) {
    // The settings' token has no time of its own: an expiry clears token
    // and account.
    start(kCloudSettings);
    // An expiry clears the token and the account id, reports both tokenExpired and accountChanged,
    // and stops the cloud server and the "Cloud" explorer.
    ASSERT_TRUE(listener.waitFor("initialized"));
    tidelink::base::MessageableThread::postTo("main", new SystemMessage(SystemMessage::AuthTokenExpired));
    ASSERT_TRUE(listener.waitFor("tokenExpired"));
    EXPECT_EQ(listener.count("accountChanged"), 1u);
    EXPECT_EQ(Configuration::getInstance().get("access-token"), "");
    EXPECT_EQ(Configuration::getInstance().get("account-id"), "");
    EXPECT_EQ(services->journal.count("external.stop:cloud"), 1u);
    EXPECT_EQ(services->journal.count("dm.stopExplorer:Cloud"), 1u);
}

// Listeners that call back into the core from their events, and a second
// initialize racing the start: none may deadlock.
TEST_F(TidePlayCoreTest, ListenersMayCallBackIntoTheCore) {
    // This hook runs on the core's thread during onInitialized and calls back into the core. A
    // deadlock here would trip the watchdog.
    RecordingStateListener nested;
    listener.onInitializedHook = [&] {
        core->initialize({}, &nested);
        core->removeStateListener(&nested);
        core->initialize({}, &nested);
        (void)core->getServiceDiscoveryManager();
    };
    RecordingStateListener racer;
    std::shared_ptr<tidelink::service::ThreadHandle> racerThread;
    // A second thread races this one to initialize.
    std::thread second([&] { racerThread = core->initialize({}, &racer); });
    thread = core->initialize({}, &listener);
    second.join();
    // Exactly one of the two calls started the thread.
    EXPECT_NE(!thread, !racerThread);
    // Whichever call lost the race got no handle; keep the one that started the thread.
    if (!thread) {
        thread = racerThread;
    }
    ASSERT_TRUE(listener.waitFor("initialized"));
    ASSERT_TRUE(racer.waitFor("initialized"));
    EXPECT_EQ(racer.count("initialized"), 1u);
    // At least once: `nested` is removed and then added again while the core is already running.
    EXPECT_GE(nested.count("initialized"), 1u);
    // The core still holds the local listeners: end it before they go.
    core->destroy();
    // destroy is called explicitly here because the listeners are locals that end with the test.
    thread->join();
}

// A gate the core's thread waits at inside a step until the test opens it.
class Gate {
public:
    // A Gate is single use: its flags are never reset, so each test step builds a new one.
    // arriveAndWait marks the arrival and blocks until open.
    void arriveAndWait() {
        std::unique_lock lock(mutex_);
        arrived_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    bool waitForArrival() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return arrived_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool arrived_ = false;
    bool open_ = false;
};

// Asks the state on another thread: answered within 10 s, or nullopt.
std::optional<TidePlayCore::State> stateAskedAside(TidePlayCore& core, std::future<TidePlayCore::State>& answer) {
    // The state is asked on another thread so that a blocked call cannot hang the test. The future
    // is kept by the caller because a std::async future blocks in its destructor until the task
    // ends.
    answer = std::async(std::launch::async, [&core] { return core.state(); });
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        return std::nullopt;
    }
    return answer.get();
}

// The state is answered while a start step and a stop step are blocked on
// the core's thread and on a destroying thread.
TEST_F(TidePlayCoreTest, StateIsAnsweredWhileAStartOrAStopIsBlocked) {
    Gate starting;
    // The engine start runs on the core's thread, so the core is held inside its start until the
    // gate opens.
    services->onStartForwardEngine = [&] { starting.arriveAndWait(); };
    start();
    ASSERT_TRUE(starting.waitForArrival());
    std::future<TidePlayCore::State> answer;
    auto during = stateAskedAside(*core, answer);
    // The answer was taken while the gate was still shut, so it must be Starting.
    starting.open();
    EXPECT_EQ(std::optional(TidePlayCore::Starting), during);
    ASSERT_TRUE(listener.waitFor("initialized"));

    Gate stopping;
    services->onStopForwardEngine = [&] { stopping.arriveAndWait(); };
    // destroy runs on its own thread because the engine's stop runs on the caller's thread.
    // Otherwise the gate would block the test itself.
    std::thread destroyer([&] { core->destroy(); });
    ASSERT_TRUE(stopping.waitForArrival());
    during = stateAskedAside(*core, answer);
    stopping.open();
    destroyer.join();
    EXPECT_EQ(std::optional(TidePlayCore::Destroying), during);
    EXPECT_EQ(TidePlayCore::Stopped, core->state());
    // Clears the hooks, which refer to this test's gates.
    services->onStartForwardEngine = nullptr;
    services->onStopForwardEngine = nullptr;
}

// A start step that waits for a callback which calls back into the core
// (state, discovery manager, listeners) completes.
TEST_F(TidePlayCoreTest, ACallbackThatReentersTheCoreDuringAStartDoesNotDeadlock) {
    RecordingStateListener late;
    TidePlayCore::State seen = TidePlayCore::Stopped;
    // The callback thread calls back into the core while the core's thread waits for it inside a
    // start step.
    services->onStartForwardEngine = [&] {
        std::thread callback([&] {
            seen = core->state();
            (void)core->getServiceDiscoveryManager();
            core->initialize({}, &late);
            core->removeStateListener(&late);
        });
        callback.join();
    };
    start();
    ASSERT_TRUE(listener.waitFor("initialized"));
    EXPECT_EQ(TidePlayCore::Starting, seen);
    // `late` was removed before the start completed, so it never hears initialized.
    EXPECT_EQ(0u, late.count("initialized"));
    services->onStartForwardEngine = nullptr;
}

// A core initialised again keeps the settings of its new run, whenever the
// new initialize comes: while the stop steps of the run before are still to
// come, or from a listener as it hears of that stop.
TEST_F(TidePlayCoreTest, ACoreInitialisedAgainKeepsTheSettingsOfItsNewRun) {
    // Both passes destroy a running core and initialize it again with a new name. The first pass
    // re-initializes from another thread while the first stop step is blocked. The second pass
    // re-initializes from onDestroyed. Each time, the new run must end Running and keep its own
    // name and device id.
    start({{"zove-device-name", "run-0"}});
    ASSERT_TRUE(listener.waitFor("initialized"));
    enum class When { BeforeTheStopSteps, FromOnDestroyed };
    size_t run = 0;
    for (When when : {When::BeforeTheStopSteps, When::FromOnDestroyed}) {
        ++run;
        const std::string name = "run-" + std::to_string(run);
        SCOPED_TRACE(name);
        std::shared_ptr<tidelink::service::ThreadHandle> next;
        auto initializeAgain = [&] { next = core->initialize({{"zove-device-name", name}}, &listener); };
        if (when == When::BeforeTheStopSteps) {
            Gate stopping;
            // The gate holds the core's thread inside the first stop step while the new initialize
            // is made.
            services->onStopAuthServers = [&] { stopping.arriveAndWait(); };
            core->destroy();
            ASSERT_TRUE(stopping.waitForArrival());
            std::thread initializer(initializeAgain);
            stopping.open();
            initializer.join();
            services->onStopAuthServers = nullptr;
        } else {
            listener.onDestroyedHook = initializeAgain;
            core->destroy();
        }
        // The old run's thread ends; the handle from the new initialize belongs to the new run.
        thread->join();
        ASSERT_TRUE(next);
        thread = next;
        // Initialized events add up over the runs: the first run gave one and each pass adds one
        // more.
        ASSERT_TRUE(listener.waitFor("initialized", run + 1));
        EXPECT_EQ(core->state(), TidePlayCore::Running);
        EXPECT_EQ(Configuration::getInstance().getOrDefault("zove-device-name", ""), name);
        EXPECT_EQ(Configuration::getInstance().getOrDefault("device-id", ""), "DEV-ID");
    }
    EXPECT_EQ(listener.count("destroyed"), 2u);
}

} // namespace
