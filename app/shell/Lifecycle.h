#pragma once

// The background policy: what happens when the application leaves the
// front with or without a video on the TV, the 10-second background timer,
// and the return to the front. The system side (window closed, sleep,
// activation) is an adapter of the shell that calls these entry points and
// implements BackgroundTask. Main thread only.

#include "sdk/cpp/base/MainQueue.h"

#include <chrono>
#include <limits>
#include <memory>

namespace orbelle::app {

class BrowserScreen;
class NotificationCenter;

struct LifecycleLimits {
    std::chrono::milliseconds timerInterval{10'000};
    // Under this much background time left the servers stop.
    std::chrono::milliseconds minimumTimeRemaining{30'000};
    std::chrono::milliseconds endDelayWhenTimeRunsOut{5'000};
    std::chrono::milliseconds endDelayWhenMediaEnded{3'000};
};

class Lifecycle {
public:
    using Limits = LifecycleLimits;

    // What the policy acts on (the composition root).
    class Host {
    public:
        // None until the browser registers its screen.
        virtual BrowserScreen* browserScreen() = 0;
        // Closes the player search; used while no browser screen exists.
        virtual void closePlayerSearch() = 0;
        virtual void startServers() = 0;
        virtual void stopServers() = 0;
        virtual void playSilentPlayer() = 0;
        virtual void pauseSilentPlayer() = 0;

    protected:
        ~Host() = default;
    };

    // The system's background task (the shell's adapter: holding the
    // application while its window is hidden).
    class BackgroundTask {
    public:
        virtual void begin() = 0;
        virtual void end() = 0;
        // Infinite when the system sets no limit.
        virtual std::chrono::duration<double> timeRemaining() const = 0;

    protected:
        ~BackgroundTask() = default;
    };

    static constexpr std::chrono::duration<double> kUnlimited{std::numeric_limits<double>::infinity()};

    Lifecycle(tidelink::base::MainQueue& mainQueue, NotificationCenter& notifications, Host& host,
              Limits limits = {});
    ~Lifecycle();
    Lifecycle(const Lifecycle&) = delete;
    Lifecycle& operator=(const Lifecycle&) = delete;

    // nullptr: none (begin and end do nothing, the time is unlimited). Must
    // outlive its installation.
    void setBackgroundTask(BackgroundTask* task);

    // Posts "applicationDidEnterBackground". With a video loaded on the TV
    // (or one that may play on there: BrowserScreen::mayHaveMediaLoaded):
    // silent player on, background task begun, the timer scheduled; returns
    // true. Otherwise the browser leaves (or the player search closes when
    // there is no browser), both servers stop, and it returns false.
    bool didEnterBackground();
    // Posts "applicationWillEnterForeground"; silent player paused, servers started.
    void willEnterForeground();
    // Ends the background task, then posts "applicationDidBecomeActive".
    void didBecomeActive();
    // Only while the timer exists: the timer dropped, the task ended.
    void stopBackgroundTask();
    // The system took the task away; from any thread.
    void backgroundTaskExpired();

    bool inBackground() const { return inBackground_; }
    bool hasBackgroundTimer() const { return timer_ != tidelink::base::MainQueue::kNoTimer; }
    bool hasBackgroundTask() const { return taskBegun_; }

private:
    void timerUpdate();
    void leaveBrowser(bool castStopped);
    void endTaskLater(std::chrono::milliseconds delay);

    tidelink::base::MainQueue& mainQueue_;
    NotificationCenter& notifications_;
    Host& host_;
    Limits limits_;
    BackgroundTask* task_ = nullptr;
    bool inBackground_ = false;
    bool taskBegun_ = false;
    tidelink::base::MainQueue::TimerId timer_ = tidelink::base::MainQueue::kNoTimer;
    tidelink::base::MainQueue::TimerId endTimer_ = tidelink::base::MainQueue::kNoTimer;
    // Bumped whenever the application leaves the background: a timer
    // scheduled for an earlier stay is not made.
    unsigned stay_ = 0;
    // Jobs on the main queue hold this weakly.
    std::shared_ptr<Lifecycle*> self_;
};

} // namespace orbelle::app
