#pragma once

// The application's main queue, as services see it: the one thread that
// owns screens and application state. Services never see GLib; they get
// this interface (the application's GLib adapter, or a manual queue with a
// virtual clock in tests).

#include <chrono>
#include <cstdint>
#include <functional>

namespace tidelink::base {

class MainQueue {
public:
    using Job = std::function<void()>;
    using TimerId = std::uint64_t;
    // Never returned by postAfter or postEvery; cancelling it does nothing.
    static constexpr TimerId kNoTimer = 0;

    virtual ~MainQueue() = default;

    // From any thread, never blocks; jobs run strictly in the order posted.
    // A job that throws is logged and dropped. After close() posts are
    // dropped.
    virtual void post(Job job) = 0;
    // Once, after the delay.
    virtual TimerId postAfter(std::chrono::milliseconds delay, Job job) = 0;
    // Every interval until cancelled; the first run one interval from now.
    virtual TimerId postEvery(std::chrono::milliseconds interval, Job job) = 0;
    // The job never runs again (or at all); safe from inside the job itself.
    virtual void cancel(TimerId id) = 0;
    // True on the thread that runs the jobs.
    virtual bool isCurrent() const = 0;
    // Drops every pending job and timer; later posts are dropped.
    virtual void close() = 0;
};

} // namespace tidelink::base
