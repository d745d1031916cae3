#pragma once

// A first-in first-out queue of jobs run one at a time on a worker thread of
// its own. Posting never blocks. The worker starts with the first job and
// ends after the queue has been empty for the idle time, so thousands of
// queues that sit idle hold no threads.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tidelink::base {

class SerialQueue {
public:
    using Job = std::function<void()>;

    static constexpr std::chrono::milliseconds kDefaultIdleTime{2000};

    // The worker carries the name (cut to the system's 15 bytes).
    explicit SerialQueue(std::string name, std::chrono::milliseconds idleTime = kDefaultIdleTime);
    // Lets the jobs already queued run, then returns once the worker ended;
    // on the worker itself it returns at once and the worker ends after them.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // A job that throws is logged and dropped; the queue goes on.
    void post(Job job);

    // True on the queue's worker while it runs one of this queue's jobs.
    bool isCurrent() const;

    const std::string& name() const { return name_; }

    // Whether a worker thread exists now (test tooling).
    bool hasWorker() const;

private:
    struct State;

    static void run(std::shared_ptr<State> state);

    std::string name_;
    std::shared_ptr<State> state_;
};

} // namespace tidelink::base
