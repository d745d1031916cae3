#pragma once

// A main queue for tests: jobs run only when the test says so, timers on a
// virtual clock that moves only with advance(). Posting is thread-safe; the
// thread that made the queue, and the one running its jobs while it runs
// them, count as its main thread.

#include "sdk/cpp/base/MainQueue.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orbelletest {

class ManualMainQueue final : public tidelink::base::MainQueue {
public:
    using Clock = std::chrono::milliseconds;

    void post(Job job) override {
        std::lock_guard lock(mutex_);
        if (!closed_)
            jobs_.push_back(std::move(job));
    }
    TimerId postAfter(std::chrono::milliseconds delay, Job job) override { return addTimer(delay, {}, std::move(job)); }
    TimerId postEvery(std::chrono::milliseconds interval, Job job) override {
        return addTimer(interval, interval, std::move(job));
    }
    void cancel(TimerId id) override {
        std::lock_guard lock(mutex_);
        timers_.erase(id);
    }
    bool isCurrent() const override {
        const auto self = std::this_thread::get_id();
        return self == owner_ || self == runner_.load();
    }
    void close() override {
        std::lock_guard lock(mutex_);
        closed_ = true;
        jobs_.clear();
        timers_.clear();
    }

    // Runs posted jobs (and what they post) until none is left; returns how many ran.
    std::size_t runPending() {
        std::size_t ran = 0;
        for (;;) {
            Job job;
            {
                std::lock_guard lock(mutex_);
                if (jobs_.empty())
                    return ran;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            run(job);
            ++ran;
        }
    }

    // Moves the clock forward, running every timer that falls due in time
    // order (posted jobs run before and after each).
    void advance(std::chrono::milliseconds duration) {
        const Clock target = now_ + duration;
        runPending();
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::lock_guard lock(mutex_);
                auto next = timers_.end();
                for (auto it = timers_.begin(); it != timers_.end(); ++it)
                    if (it->second.due <= target && (next == timers_.end() || it->second.due < next->second.due))
                        next = it; // equal due times: the earlier id (map order) wins
                if (next == timers_.end())
                    break;
                now_ = next->second.due;
                job = next->second.job;
                if (next->second.interval.count() > 0)
                    next->second.due += next->second.interval;
                else
                    timers_.erase(next);
            }
            run(*job);
            runPending();
        }
        now_ = target;
        runPending();
    }

    Clock now() const { return now_; }
    std::size_t pendingJobs() const {
        std::lock_guard lock(mutex_);
        return jobs_.size();
    }
    std::size_t activeTimers() const {
        std::lock_guard lock(mutex_);
        return timers_.size();
    }
    // What thrown jobs said, in order.
    const std::vector<std::string>& failures() const { return failures_; }

private:
    struct Timer {
        Clock due;
        Clock interval;
        std::shared_ptr<Job> job;
    };

    TimerId addTimer(std::chrono::milliseconds delay, std::chrono::milliseconds interval, Job job) {
        std::lock_guard lock(mutex_);
        if (closed_)
            return kNoTimer;
        const TimerId id = nextId_++;
        timers_[id] = {now_ + delay, interval, std::make_shared<Job>(std::move(job))};
        return id;
    }

    void run(const Job& job) {
        const auto previous = runner_.exchange(std::this_thread::get_id());
        struct Restore {
            std::atomic<std::thread::id>& runner;
            std::thread::id previous;
            ~Restore() { runner.store(previous); }
        } restore{runner_, previous};
        try {
            job();
        } catch (const std::exception& error) {
            failures_.emplace_back(error.what());
        } catch (...) {
            failures_.emplace_back("non-standard exception");
        }
    }

    mutable std::mutex mutex_;
    std::thread::id owner_ = std::this_thread::get_id();
    std::atomic<std::thread::id> runner_{};
    bool closed_ = false;
    std::deque<Job> jobs_;
    std::map<TimerId, Timer> timers_;
    TimerId nextId_ = 1;
    Clock now_{0};
    std::vector<std::string> failures_;
};

} // namespace orbelletest
