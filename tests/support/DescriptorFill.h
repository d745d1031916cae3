#pragma once

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace orbelletest {

// Takes every descriptor the test process may still open, under a soft
// limit lowered to `limit` (never raised), as a peer that floods the
// process with connections would; release() (or destruction) gives them
// back and restores the limit. Sockets a test needs while the process is
// full must be made before.
class DescriptorFill {
public:
    explicit DescriptorFill(rlim_t limit = 1024) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        if (lowered.rlim_cur > limit) {
            lowered.rlim_cur = limit;
            ::setrlimit(RLIMIT_NOFILE, &lowered);
        }
        topUp();
    }
    DescriptorFill(const DescriptorFill&) = delete;
    DescriptorFill& operator=(const DescriptorFill&) = delete;
    ~DescriptorFill() { release(); }

    // EMFILE once the process is full.
    int failure() const { return failure_; }
    size_t held() const { return held_.size(); }

    // Waits (5 s at most) until the process's open descriptors stay the
    // same for 100 ms: threads still closing theirs would give the fill
    // room back.
    static void waitUntilSettled() {
        auto count = [] {
            size_t open = 0;
            for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
                ++open;
            }
            return open;
        };
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        size_t before = count();
        while (std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const size_t now = count();
            if (now == before) {
                return;
            }
            before = now;
        }
    }

    // Takes what other threads have given back since.
    void topUp() {
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                failure_ = errno;
                return;
            }
            held_.push_back(fd);
        }
    }

    void release() {
        for (int fd : held_) {
            ::close(fd);
        }
        held_.clear();
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    rlimit saved_{};
    std::vector<int> held_;
    int failure_ = 0;
};

} // namespace orbelletest
