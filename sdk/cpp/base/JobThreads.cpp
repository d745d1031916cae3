/*
 * Runs one thread per posted job. Each thread shares a done flag with its Worker and shares the
 * running count in Shared, which the threads co-own, so a detached thread still has a live mutex
 * after its owner is gone. Each post joins the threads that have ended. The destructor waits up to
 * endWait_ for the count to reach zero, then joins the finished threads and detaches the rest.
 */
#include "sdk/cpp/base/JobThreads.h"

#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/ThreadName.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>

namespace {
constexpr char kLogTag[] = "JobThreads";
}

namespace tidelink::base {

// Shared with the threads, so one left running never touches a destroyed
// owner.
struct JobThreads::Shared {
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t running = 0;
};

struct JobThreads::Worker {
    std::thread thread;
    std::shared_ptr<bool> done;
};

JobThreads::JobThreads(std::string name, std::chrono::milliseconds endWait)
    : name_(std::move(name)), endWait_(endWait), shared_(std::make_shared<Shared>()) {}

JobThreads::~JobThreads() {
    {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        // The predicate covers spurious wakeups. If the wait times out, the loop below decides for
        // each worker whether to join it or detach it.
        shared_->ended.wait_for(lock, endWait_, [this] { return shared_->running == 0; });
    }
    std::size_t left = 0;
    for (Worker& worker : workers_) {
        bool done = false;
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            // The flag is read under the mutex because the thread sets it there. Once the flag is
            // true, the thread has only its unlock left, so join returns at once.
            done = *worker.done;
        }
        if (done) {
            worker.thread.join();
        } else {
            worker.thread.detach();
            ++left;
        }
    }
    if (left > 0)
        TPLOGW("%s: %zu job(s) still blocked are left to end on their own", name_.c_str(), left);
}

void JobThreads::joinEnded() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // Moves running workers to the front in their original order, so all ended workers form one
    // tail that is joined and then erased.
    const auto ended = std::stable_partition(workers_.begin(), workers_.end(),
                                             [](const Worker& worker) { return !*worker.done; });
    for (auto it = ended; it != workers_.end(); ++it)
        it->thread.join();
    workers_.erase(ended, workers_.end());
}

void JobThreads::post(Job job) {
    joinEnded();
    auto done = std::make_shared<bool>(false);
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        // The count is raised before the thread exists, so the thread's own decrement can never
        // come first and wrap the unsigned count. The catch below takes the increment back if the
        // thread cannot start.
        ++shared_->running;
    }
    try {
        std::thread thread([shared = shared_, done, name = name_, job = std::move(job)]() mutable {
            setCurrentThreadName(name);
            try {
                job();
            } catch (const std::exception& e) {
                TPLOGE("%s: a job failed: %s", name.c_str(), e.what());
            } catch (...) {
                TPLOGE("%s: a job failed with an unknown exception", name.c_str());
            }
            // Its captures go before it counts as ended.
            job = nullptr;
            std::lock_guard<std::mutex> lock(shared->mutex);
            *done = true;
            --shared->running;
            shared->ended.notify_all();
        });
        workers_.push_back(Worker{std::move(thread), std::move(done)});
    } catch (const std::system_error& e) {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        --shared_->running;
        TPLOGE("%s: cannot start a thread: %s", name_.c_str(), e.what());
    }
}

std::size_t JobThreads::running() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->running;
}

} // namespace tidelink::base
