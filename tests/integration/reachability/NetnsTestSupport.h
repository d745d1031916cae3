#pragma once

// Shared by the namespace tests: the topology check, running `ip` (the
// shared runner), a watchdog and a listener that records what the monitor
// reports.

#include "platform/linux/Reachability.h"
#include "support/ChildProcess.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace netns {

// Runs the test only inside the namespace that iface_fixture.sh made for
// the topology; anywhere else it skips and says why, or fails under CI (the
// CI environment variable set), where a skip would pass a broken build.
class TopologyTest : public ::testing::Test {
protected:
    explicit TopologyTest(const char* topology) : topology_(topology) {}

    void SetUp() override {
        const bool underCi = std::getenv("CI") != nullptr;
        if (const char* reason = std::getenv("ORBELLE_NETNS_SKIP")) {
            if (underCi) {
                GTEST_FAIL() << "namespace test cannot run under CI: " << reason;
            }
            GTEST_SKIP() << "namespace test skipped: " << reason;
        }
        const char* current = std::getenv("ORBELLE_NETNS_TOPOLOGY");
        if (current == nullptr || topology_ != current) {
            if (underCi) {
                GTEST_FAIL() << "runs only inside the '" << topology_
                             << "' namespace of tests/netns/iface_fixture.sh, and CI is set";
            }
            GTEST_SKIP() << "runs only inside the '" << topology_
                         << "' namespace of tests/netns/iface_fixture.sh (ctest starts it there; needs root)";
        }
        inNamespace_ = true;
    }

    // False when SetUp skipped: then nothing may be changed, since we may be
    // outside any namespace of ours.
    bool inNamespace() const { return inNamespace_; }

private:
    bool inNamespace_ = false;
    std::string topology_;
};

using orbelletest::run;
using orbelletest::Watchdog;

// Added once to the monitor (listeners are never removed) and kept for the
// life of the process.
class RecordingListener final : public tideplay::ReachabilityListener {
public:
    using Clock = std::chrono::steady_clock;

    static RecordingListener& instance() {
        static RecordingListener* listener = [] {
            auto* made = new RecordingListener();
            tideplay::Reachability::addListener(made);
            return made;
        }();
        return *listener;
    }

    void onNetworkChanged(tideplay::NetworkStatus status) override {
        std::lock_guard lock(mutex_);
        statuses_.push_back(status);
        times_.push_back(Clock::now());
        cv_.notify_all();
    }

    void clear() {
        std::lock_guard lock(mutex_);
        statuses_.clear();
        times_.clear();
    }

    // Waits until `count` reports arrived (or a generous deadline passed) and
    // returns all of them.
    std::vector<tideplay::NetworkStatus> waitFor(size_t count,
                                                 std::chrono::seconds deadline = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, deadline, [&] { return statuses_.size() >= count; });
        return statuses_;
    }

    std::vector<Clock::time_point> times() {
        std::lock_guard lock(mutex_);
        return times_;
    }

private:
    RecordingListener() = default;

    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<tideplay::NetworkStatus> statuses_;
    std::vector<Clock::time_point> times_;
};

} // namespace netns
