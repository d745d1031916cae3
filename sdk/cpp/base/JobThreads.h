#pragma once

// Runs each job on a thread of its own, so a job that blocks (a read of a
// share that stopped answering) holds only itself, never a job posted after
// it. Posting never blocks. Threads of ended jobs are joined as new jobs
// come, and all of them when it goes, for at most `endWait`: a job still
// running then is left to end on its own with its thread detached, so a
// job blocked for ever cannot hold the program's end. Such a job must check,
// after what blocked it, that its owner is still there before it touches
// anything else. Post from one thread.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tidelink::base {

class JobThreads {
public:
    using Job = std::function<void()>;

    // The threads carry the name (cut to the system's 15 bytes).
    JobThreads(std::string name, std::chrono::milliseconds endWait);
    ~JobThreads();
    JobThreads(const JobThreads&) = delete;
    JobThreads& operator=(const JobThreads&) = delete;

    // A job that throws is logged and dropped.
    void post(Job job);

    // Jobs running now (test tooling).
    std::size_t running() const;

private:
    struct Shared;
    struct Worker;

    void joinEnded();

    std::string name_;
    std::chrono::milliseconds endWait_;
    std::shared_ptr<Shared> shared_;
    std::vector<Worker> workers_;
};

} // namespace tidelink::base
