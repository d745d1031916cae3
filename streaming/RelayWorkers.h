#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orbelle::streaming {

// The threads "download_thread" that run the relays' fetches, each with its
// own libcurl handle kept from fetch to fetch: a relay's first byte does not
// wait for a new thread and handle. A job runs on an idle worker, or on a
// new one while fewer than the cap exist; beyond that it waits for the
// first worker to come free. A worker idle for the linger ends.
class RelayWorkers {
public:
    // curl is the worker's handle, reset after each job; null when libcurl
    // could not make one.
    using Job = std::function<void(void* curl)>;

    RelayWorkers(size_t maxWorkers, std::chrono::milliseconds linger);
    ~RelayWorkers();
    RelayWorkers(const RelayWorkers&) = delete;
    RelayWorkers& operator=(const RelayWorkers&) = delete;

    // Any thread.
    void run(Job job);
    // Lets the queued and running jobs finish, then ends every worker.
    void stop();

private:
    void work();
    // Joins the workers that ended on their own; outside the lock.
    void joinEnded();

    const size_t maxWorkers_;
    const std::chrono::milliseconds linger_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::vector<std::thread> workers_;
    std::vector<std::thread> ended_;
    size_t idle_ = 0;
    bool stopping_ = false;
};

} // namespace orbelle::streaming
