#include "streaming/RelayWorkers.h"

#include "sdk/cpp/base/ThreadName.h"

#include <curl/curl.h>

#include <memory>
#include <utility>

namespace orbelle::streaming {

RelayWorkers::RelayWorkers(size_t maxWorkers) : maxWorkers_(maxWorkers > 0 ? maxWorkers : 1) {}

RelayWorkers::~RelayWorkers() { stop(); }

void RelayWorkers::run(Job job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (idle_ < jobs_.size() && workers_.size() < maxWorkers_) {
        workers_.emplace_back([this] { work(); });
        ++idle_;
    }
    wake_.notify_one();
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
    std::lock_guard lock(mutex_);
    stopping_ = false;
    idle_ = 0;
}

void RelayWorkers::work() {
    tidelink::base::setCurrentThreadName("download_thread");
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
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
