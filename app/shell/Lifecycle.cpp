/*
 * Drives the background policy. didEnterBackground either keeps the application running (silent
 * player, background task, and a repeating timer made one queue turn later) or leaves the browser
 * and stops the servers. Each tick checks whether media is still loaded and whether enough system
 * time remains; if not, it stops the servers and ends the task after a delay. Foreground and
 * activation bump stay_, so a timer still waiting to be made for an earlier stay is dropped.
 * Queued jobs hold self_ weakly and do nothing after destruction.
 */
#include "app/shell/Lifecycle.h"

#include "sdk/cpp/base/MainThreadCheck.h"

#include "app/base/BrowserScreen.h"
#include "app/base/NotificationCenter.h"
#include "app/base/AppLog.h"

namespace orbelle::app {

namespace {
constexpr char kLogTag[] = "app";
}

Lifecycle::Lifecycle(tidelink::base::MainQueue& mainQueue, NotificationCenter& notifications, Host& host,
                     Limits limits)
    : mainQueue_(mainQueue), notifications_(notifications), host_(host), limits_(limits),
      self_(std::make_shared<Lifecycle*>(this)) {}

Lifecycle::~Lifecycle() {
    // Both timers are cancelled so that neither repeats after the object is gone.
    mainQueue_.cancel(timer_);
    mainQueue_.cancel(endTimer_);
}

void Lifecycle::setBackgroundTask(BackgroundTask* task) {
    TIDELINK_MAIN_THREAD_ONLY();
    task_ = task;
}

bool Lifecycle::didEnterBackground() {
    TIDELINK_MAIN_THREAD_ONLY();
    inBackground_ = true;
    BrowserScreen* browser = host_.browserScreen();
    bool keepRunning = browser && browser->mayHaveMediaLoaded();
    if (keepRunning) {
        APPLOGI("background with media loaded: background task begun");
        host_.playSilentPlayer();
        if (!taskBegun_) {
            taskBegun_ = true;
            if (task_)
                task_->begin();
        }
        // After the current call, as the system's run loop would.
        std::weak_ptr<Lifecycle*> weak = self_;
        // The stay is captured now: if the application returns to the front before this job runs,
        // stay_ has moved on and no timer is made. A timer that already exists is not duplicated
        // either.
        unsigned stay = stay_;
        mainQueue_.post([weak, stay] {
            auto self = weak.lock();
            if (!self)
                return;
            Lifecycle& lifecycle = **self;
            if (lifecycle.stay_ != stay || !lifecycle.inBackground_ || lifecycle.hasBackgroundTimer())
                return;
            lifecycle.timer_ = lifecycle.mainQueue_.postEvery(lifecycle.limits_.timerInterval, [weak] {
                if (auto again = weak.lock())
                    (*again)->timerUpdate();
            });
        });
    } else {
        APPLOGI("background without media: servers stopped");
        leaveBrowser(false);
    }
    notifications_.post(notification::kDidEnterBackground);
    return keepRunning;
}

void Lifecycle::willEnterForeground() {
    TIDELINK_MAIN_THREAD_ONLY();
    inBackground_ = false;
    ++stay_;
    host_.pauseSilentPlayer();
    host_.startServers();
    notifications_.post(notification::kWillEnterForeground);
}

void Lifecycle::didBecomeActive() {
    TIDELINK_MAIN_THREAD_ONLY();
    inBackground_ = false;
    ++stay_;
    stopBackgroundTask();
    notifications_.post(notification::kDidBecomeActive);
}

void Lifecycle::stopBackgroundTask() {
    TIDELINK_MAIN_THREAD_ONLY();
    // A task begun whose timer was never made (the application came back
    // first) ends too.
    if (!hasBackgroundTimer() && !taskBegun_)
        return;
    mainQueue_.cancel(timer_);
    timer_ = tidelink::base::MainQueue::kNoTimer;
    mainQueue_.cancel(endTimer_);
    endTimer_ = tidelink::base::MainQueue::kNoTimer;
    if (taskBegun_) {
        taskBegun_ = false;
        APPLOGI("background task ended");
        if (task_)
            task_->end();
    }
}

void Lifecycle::backgroundTaskExpired() {
    std::weak_ptr<Lifecycle*> weak = self_;
    mainQueue_.post([weak] {
        if (auto self = weak.lock()) {
            APPLOGI("background task expired");
            (*self)->stopBackgroundTask();
        }
    });
}

void Lifecycle::timerUpdate() {
    BrowserScreen* browser = host_.browserScreen();
    if (browser && browser->mayHaveMediaLoaded()) {
        auto remaining = task_ ? task_->timeRemaining() : kUnlimited;
        // With the default limits, 20 s remaining is under the 30 s minimum, so the servers stop
        // and the task ends 5 s later; kUnlimited never falls below the minimum.
        if (remaining < limits_.minimumTimeRemaining) {
            APPLOGI("background time running out: servers stopped");
            host_.stopServers();
            endTaskLater(limits_.endDelayWhenTimeRunsOut);
        }
        return;
    }
    APPLOGI("media ended in the background: servers stopped");
    leaveBrowser(true);
    endTaskLater(limits_.endDelayWhenMediaEnded);
}

void Lifecycle::leaveBrowser(bool castStopped) {
    if (BrowserScreen* browser = host_.browserScreen()) {
        browser->didEnterBackground();
        if (castStopped)
            browser->castStoppedInBackground();
    } else {
        // Without a browser screen, only the player search closes; the servers stop either way.
        host_.closePlayerSearch();
    }
    host_.stopServers();
}

void Lifecycle::endTaskLater(std::chrono::milliseconds delay) {
    // An end already scheduled wins: later calls, such as each tick while time stays low, neither
    // push it back nor add a second one.
    if (endTimer_ != tidelink::base::MainQueue::kNoTimer)
        return;
    std::weak_ptr<Lifecycle*> weak = self_;
    endTimer_ = mainQueue_.postAfter(delay, [weak] {
        if (auto self = weak.lock()) {
            (*self)->endTimer_ = tidelink::base::MainQueue::kNoTimer;
            (*self)->stopBackgroundTask();
        }
    });
}

} // namespace orbelle::app
