/*
 * Keeps a pool of worker threads fed from one job queue under a single mutex. idle_ counts the
 * workers that are waiting or about to wait, so run starts a thread only when queued jobs
 * outnumber them. A worker that lingers idle moves its own std::thread into ended_, since it
 * cannot join itself, and the next run or stop joins it.
 */
#include "streaming/RelayWorkers.h"

#include "sdk/cpp/base/ThreadName.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace orbelle::streaming {

RelayWorkers::RelayWorkers(size_t maxWorkers, std::chrono::milliseconds linger)
    : maxWorkers_(maxWorkers > 0 ? maxWorkers : 1), linger_(linger) {}

RelayWorkers::~RelayWorkers() { stop(); }

void RelayWorkers::run(Job job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        // With one idle worker and two queued jobs, a second thread starts. The count rises at
        // once, so a worker that is still starting is not started twice for the same job.
        if (idle_ < jobs_.size() && workers_.size() < maxWorkers_) {
            workers_.emplace_back([this] { work(); });
            ++idle_;
        }
        wake_.notify_one();
    }
    joinEnded();
}

void RelayWorkers::joinEnded() {
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(mutex_);
        ended.swap(ended_);
    }
    for (auto& worker : ended) {
        worker.join();
    }
}

void RelayWorkers::stop() {
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        workers.swap(workers_);
    }
    wake_.notify_all();
    for (auto& worker : workers) {
        worker.join();
    }
    joinEnded();
    std::lock_guard lock(mutex_);
    // Reset so that run can start workers again after a stop.
    stopping_ = false;
    idle_ = 0;
}

void RelayWorkers::work() {
    tidelink::base::setCurrentThreadName("download_thread");
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    std::unique_lock lock(mutex_);
    for (;;) {
        // Woken early by a job or by stop; it times out only when linger_ passes with neither.
        bool woken = wake_.wait_for(lock, linger_, [this] { return stopping_ || !jobs_.empty(); });
        if (!woken && !stopping_) {
            // Idle for the linger: hand this thread over to be joined.
            --idle_;
            auto self = std::find_if(workers_.begin(), workers_.end(),
                                     [](const std::thread& worker) { return worker.get_id() == std::this_thread::get_id(); });
            // The thread is not found when stop has already taken it, in which case stop joins it.
            if (self != workers_.end()) {
                ended_.push_back(std::move(*self));
                workers_.erase(self);
            }
            return;
        }
        // Reached only when stopping with no job left, so queued jobs still run during a stop.
        if (jobs_.empty()) {
            return;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        --idle_;
        lock.unlock();
        job(curl.get());
        if (curl) {
            // Nothing of the finished fetch (its header list, its callbacks'
            // relay) stays named by the handle.
            curl_easy_reset(curl.get());
        }
        lock.lock();
        ++idle_;
    }
}

} // namespace orbelle::streaming
