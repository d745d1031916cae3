#include "sdk/cpp/base/SerialQueue.h"

#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/ThreadName.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {
constexpr char kLogTag[] = "SerialQueue";
}

namespace tidelink::base {

// Shared with the worker, so a worker that outlives a wake-up never touches
// a destroyed queue.
struct SerialQueue::State {
    std::string name;
    std::chrono::milliseconds idleTime;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable workerEnded;
    std::deque<Job> jobs;
    bool workerRunning = false;
    bool closing = false;
};

namespace {
thread_local const void* currentQueue = nullptr;
}

SerialQueue::SerialQueue(std::string name, std::chrono::milliseconds idleTime)
    : name_(std::move(name)), state_(std::make_shared<State>()) {
    state_->name = name_;
    state_->idleTime = idleTime;
}

SerialQueue::~SerialQueue() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->closing = true;
    state_->wake.notify_all();
    if (currentQueue == state_.get()) {
        return;
    }
    state_->workerEnded.wait(lock, [this] { return !state_->workerRunning; });
}

void SerialQueue::post(Job job) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
    if (state_->workerRunning) {
        state_->wake.notify_one();
        return;
    }
    state_->workerRunning = true;
    try {
        std::thread(&SerialQueue::run, state_).detach();
    } catch (const std::system_error& e) {
        // No thread to be had: run nothing rather than block the poster;
        // the next post tries again.
        state_->workerRunning = false;
        TPLOGE("SerialQueue %s: cannot start its worker: %s", state_->name.c_str(), e.what());
    }
}

bool SerialQueue::isCurrent() const { return currentQueue == state_.get(); }

bool SerialQueue::hasWorker() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->workerRunning;
}

void SerialQueue::run(std::shared_ptr<State> state) {
    tidelink::base::setCurrentThreadName(state->name);
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
        if (state->jobs.empty() && !state->closing) {
            state->wake.wait_for(lock, state->idleTime,
                                 [&state] { return !state->jobs.empty() || state->closing; });
        }
        if (state->jobs.empty()) {
            break;
        }
        Job job = std::move(state->jobs.front());
        state->jobs.pop_front();
        lock.unlock();
        currentQueue = state.get();
        try {
            job();
        } catch (const std::exception& e) {
            TPLOGE("SerialQueue %s: a job failed: %s", state->name.c_str(), e.what());
        } catch (...) {
            TPLOGE("SerialQueue %s: a job failed with an unknown exception", state->name.c_str());
        }
        // The job's captures go while the queue still counts as current and
        // before the lock is taken again: their destructors may post to this
        // queue or drop the queue itself.
        job = nullptr;
        currentQueue = nullptr;
        lock.lock();
    }
    state->workerRunning = false;
    state->workerEnded.notify_all();
}

} // namespace tidelink::base
