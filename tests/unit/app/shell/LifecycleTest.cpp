/*
 * Tests the policy for going to the background and coming back. FakeHost, FakeTask and the browser
 * fake all write into one Journal. The fixture also subscribes to three notification names, so
 * posted notifications land in the same list, in order. take() empties the journal, so each check
 * sees only what happened since the last one. The ManualMainQueue drives the background timer,
 * whose ticks come every ten seconds, and work posted to the main queue runs only on runPending or
 * advance.
 */
#include "app/base/BrowserScreen.h"
#include "app/shell/Lifecycle.h"
#include "app/base/NotificationCenter.h"
#include "support/ManualMainQueue.h"
#include "support/FakeBrowserScreen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using orbelle::app::BrowserScreen;
using orbelle::app::Lifecycle;
using orbelle::app::NotificationCenter;

namespace {

// Records what the policy does, in order.
struct Journal {
    std::vector<std::string> events;
    void add(const std::string& event) { events.push_back(event); }
};

// browser may be set to null to model having no browser screen.
class FakeHost final : public Lifecycle::Host {
public:
    explicit FakeHost(Journal& journal) : journal_(journal) {}
    BrowserScreen* browserScreen() override { return browser; }
    void closePlayerSearch() override { journal_.add("closePlayerSearch"); }
    void startServers() override { journal_.add("startServers"); }
    void stopServers() override { journal_.add("stopServers"); }
    void playSilentPlayer() override { journal_.add("silent.play"); }
    void pauseSilentPlayer() override { journal_.add("silent.pause"); }
    BrowserScreen* browser = nullptr;

private:
    Journal& journal_;
};

class FakeTask final : public Lifecycle::BackgroundTask {
public:
    explicit FakeTask(Journal& journal) : journal_(journal) {}
    void begin() override { journal_.add("task.begin"); }
    void end() override { journal_.add("task.end"); }
    std::chrono::duration<double> timeRemaining() const override { return remaining; }
    // The default means unlimited time, so the timer sees time left until a test lowers it.
    std::chrono::duration<double> remaining = Lifecycle::kUnlimited;

private:
    Journal& journal_;
};

class LifecycleTest : public ::testing::Test {
protected:
    // Lifecycle is declared last, so host and task exist before it. The browser and the task are
    // wired in before any test step. subscriptions keeps each subscription alive for the whole
    // test.
    LifecycleTest() : host(journal), task(journal), lifecycle(queue, notifications, host) {
        host.browser = &browser;
        lifecycle.setBackgroundTask(&task);
        for (const char* name : {orbelle::app::notification::kDidEnterBackground,
                                 orbelle::app::notification::kWillEnterForeground,
                                 orbelle::app::notification::kDidBecomeActive})
            subscriptions.push_back(notifications.subscribe(name, [this, name](const std::any&) { journal.add(name); }));
    }

    // Returns the events so far and leaves the journal empty.
    std::vector<std::string> take() { return std::exchange(journal.events, {}); }

    Journal journal;
    orbelletest::ManualMainQueue queue;
    NotificationCenter notifications;
    std::vector<NotificationCenter::Subscription> subscriptions;
    orbelletest::FakeBrowserScreen browser{[this](const std::string& call) { journal.add(call); }};
    FakeHost host;
    FakeTask task;
    Lifecycle lifecycle;
};

using Events = std::vector<std::string>;

TEST_F(LifecycleTest, BackgroundWithoutMediaLeavesTheBrowserAndStopsTheServersAtOnce) {
    // Returns false when no media is loaded, so no background stay is asked for.
    EXPECT_FALSE(lifecycle.didEnterBackground());
    EXPECT_EQ(take(), (Events{"did enter background", "stopServers", "applicationDidEnterBackground"}));
    queue.advance(60s);
    EXPECT_TRUE(take().empty());
    EXPECT_FALSE(lifecycle.hasBackgroundTask());
}

TEST_F(LifecycleTest, BackgroundWithoutABrowserClosesThePlayerSearch) {
    host.browser = nullptr;
    EXPECT_FALSE(lifecycle.didEnterBackground());
    EXPECT_EQ(take(), (Events{"closePlayerSearch", "stopServers", "applicationDidEnterBackground"}));
}

TEST_F(LifecycleTest, MediaPlayingWithTimeLeftKeepsEverythingUntilTheTimeFallsUnderThirtySeconds) {
    browser.mediaLoaded = true;
    // With media loaded, the silent player and a background task keep the app running, and true is
    // returned.
    EXPECT_TRUE(lifecycle.didEnterBackground());
    EXPECT_EQ(take(), (Events{"silent.play", "task.begin", "applicationDidEnterBackground"}));
    EXPECT_FALSE(lifecycle.hasBackgroundTimer()); // made after the current call
    queue.runPending();
    EXPECT_TRUE(lifecycle.hasBackgroundTimer());

    task.remaining = 45s;
    queue.advance(30s); // three ticks with time left
    EXPECT_TRUE(take().empty());

    task.remaining = 29s;
    // The tick at 40 s sees 29 s left, which is under thirty, so the servers stop and the end of
    // the task is due 5 s later.
    queue.advance(10s);
    EXPECT_EQ(take(), (Events{"stopServers"}));
    queue.advance(4999ms);
    EXPECT_TRUE(take().empty());
    queue.advance(1ms);
    // Ending the task also drops the timer, so a later minute brings nothing.
    EXPECT_EQ(take(), (Events{"task.end"}));
    EXPECT_FALSE(lifecycle.hasBackgroundTimer());
    EXPECT_FALSE(lifecycle.hasBackgroundTask());
    queue.advance(60s);
    EXPECT_TRUE(take().empty());
}

TEST_F(LifecycleTest, TvFinishedItsVideoAtTheNextTickTheSearchClosesAndTheTaskEndsThreeSecondsLater) {
    browser.mediaLoaded = true;
    lifecycle.didEnterBackground();
    queue.runPending();
    take();
    browser.mediaLoaded = false;
    // The first tick comes 10 s after the timer is made; only then is the unloaded media noticed.
    queue.advance(9999ms);
    EXPECT_TRUE(take().empty());
    queue.advance(1ms);
    EXPECT_EQ(take(), (Events{"did enter background", "cast stopped in background", "stopServers"}));
    // Here the task ends three seconds after the servers stop, not five.
    queue.advance(3s);
    EXPECT_EQ(take(), (Events{"task.end"}));
    queue.advance(60s);
    EXPECT_TRUE(take().empty());
}

TEST_F(LifecycleTest, ReturningToTheFrontRestartsServersAndEndsTheTaskWhenActive) {
    browser.mediaLoaded = true;
    lifecycle.didEnterBackground();
    queue.runPending();
    take();
    lifecycle.willEnterForeground();
    // Coming to the front pauses the silent player and starts the servers. The task ends only at
    // didBecomeActive.
    EXPECT_EQ(take(), (Events{"silent.pause", "startServers", "applicationWillEnterForeground"}));
    lifecycle.didBecomeActive();
    EXPECT_EQ(take(), (Events{"task.end", "applicationDidBecomeActive"}));
    queue.advance(60s);
    EXPECT_TRUE(take().empty());
}

TEST_F(LifecycleTest, ComingBackBeforeTheTimerIsMadeEndsTheTaskAndMakesNoTimer) {
    browser.mediaLoaded = true;
    lifecycle.didEnterBackground();
    take();
    // Both calls come before runPending, so the posted timer creation finds the stay already over
    // and makes nothing.
    lifecycle.willEnterForeground();
    lifecycle.didBecomeActive();
    queue.runPending();
    EXPECT_FALSE(lifecycle.hasBackgroundTimer());
    EXPECT_EQ(take(), (Events{"silent.pause", "startServers", "applicationWillEnterForeground", "task.end",
                              "applicationDidBecomeActive"}));
}

TEST_F(LifecycleTest, ExpiryDropsTheTimerAndEndsTheTaskOnTheMainQueue) {
    browser.mediaLoaded = true;
    lifecycle.didEnterBackground();
    queue.runPending();
    take();
    lifecycle.backgroundTaskExpired();
    // Expiry is handled by a hop to the main queue, so the timer lasts until the queue runs.
    EXPECT_TRUE(lifecycle.hasBackgroundTimer()); // not before the hop
    queue.runPending();
    EXPECT_EQ(take(), (Events{"task.end"}));
    EXPECT_FALSE(lifecycle.hasBackgroundTimer());
    queue.advance(60s);
    EXPECT_TRUE(take().empty());
}

TEST_F(LifecycleTest, StopBackgroundTaskWithoutATaskDoesNothing) {
    lifecycle.stopBackgroundTask();
    lifecycle.didBecomeActive();
    // With no task, only the notification is posted.
    EXPECT_EQ(take(), (Events{"applicationDidBecomeActive"}));
}

TEST_F(LifecycleTest, ADelayedEndOfAnEarlierStayDoesNotEndALaterOne) {
    browser.mediaLoaded = true;
    lifecycle.didEnterBackground();
    queue.runPending();
    task.remaining = 0s;
    // The tick at 10 s stops the servers and sets the old end for 15 s. The app then comes back
    // and goes to the background again, which starts a new task. Advancing 9 s reaches 19 s, past
    // the old end time, and the new task must still be running.
    queue.advance(10s); // servers stop, the end is due 5 s later
    lifecycle.willEnterForeground();
    lifecycle.didBecomeActive();
    lifecycle.didEnterBackground();
    queue.runPending();
    take();
    task.remaining = Lifecycle::kUnlimited;
    queue.advance(9s);
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(lifecycle.hasBackgroundTask());
}

} // namespace
