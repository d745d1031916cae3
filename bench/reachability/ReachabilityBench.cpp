// How fast a network change reaches a reachability listener, measured
// against `ip monitor`, which reads the same rtnetlink messages and stamps
// each one as it arrives; and what the monitor's thread costs while nothing
// happens, beside the idle `ip monitor` process over the same 10 s.
//
// Runs in a network namespace of its own (unshare), which disappears with
// the process; needs root.

#include "platform/linux/Reachability.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/thrift/core/ThreadHandle.h"
#include "support/ChildProcess.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using tidelink::base::LOG_LEVEL_ERROR;
using tidelink::base::Logger;
extern char** environ;
namespace {

using Micros = long long;

// Wall-clock time, because `ip monitor` stamps lines in wall time and the two must be subtracted
// from each other.
Micros wallMicros() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // E.g. 2 s and 500000000 ns give 2500000 microseconds.
    return static_cast<Micros>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// True only when `ip` exits with status 0.
bool runIp(std::initializer_list<const char*> arguments) {
    std::vector<std::string> argv = {"ip"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return orbelletest::run(argv).status == 0;
}

class TimedListener final : public tideplay::ReachabilityListener {
public:
    // The time is taken before the lock so waiting for the lock does not add to the figure.
    void onNetworkChanged(tideplay::NetworkStatus) override {
        const Micros now = wallMicros();
        std::lock_guard lock(mutex_);
        times_.push_back(now);
        cv_.notify_all();
    }
    // `count` is cumulative and 1-based over every call so far: count 3 returns times_[2]; false
    // if it is not reached within 5 s.
    bool waitFor(size_t count, Micros& when) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, std::chrono::seconds(5), [&] { return times_.size() >= count; })) {
            return false;
        }
        when = times_[count - 1];
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Micros> times_;
};

// `ip -ts -o monitor address`, one line per message, stamped on arrival.
class IpMonitor {
public:
    bool start() {
        orbelletest::ChildProcess::Options options;
        // Standard error is not merged, so readLine sees only the monitor's lines.
        options.mergeStandardError = false;
        try {
            child_ = std::make_unique<orbelletest::ChildProcess>(
                std::vector<std::string>{"ip", "-ts", "-o", "monitor", "address"}, options);
        } catch (const std::exception&) {
            return false;
        }
        // The reader starts only once child_ is set, since it reads from it.
        reader_ = std::thread([this] { readLines(); });
        return true;
    }

    void stop() {
        if (!child_) {
            return;
        }
        // Set before terminating, so the reader leaves its loop within one 200 ms read timeout and
        // join returns.
        stopping_ = true;
        child_->terminate();
        if (reader_.joinable()) {
            reader_.join();
        }
        child_->wait(std::chrono::seconds(5));
    }

    // The arrival stamp of the n-th line (1-based) holding `needle` and,
    // when `deleted`, beginning "Deleted" after the stamp.
    bool stampOf(const std::string& needle, bool deleted, size_t occurrence, Micros& stamp) {
        std::unique_lock lock(mutex_);
        // The predicate rescans every line from the start on each wake, so `occurrence` counts
        // matches over the whole run: in round 0 the first add line, in round 1 the second.
        return cv_.wait_for(lock, std::chrono::seconds(5), [&] {
            size_t seen = 0;
            for (const std::string& line : lines_) {
                // A line must begin with "[stamp] "; close marks where the stamp ends.
                const size_t close = line.find("] ");
                if (line.empty() || line[0] != '[' || close == std::string::npos ||
                    line.find(needle) == std::string::npos ||
                    (line.compare(close + 2, 7, "Deleted") == 0) != deleted) {
                    continue;
                }
                if (++seen == occurrence) {
                    stamp = parseStamp(line.substr(1, close - 1));
                    // A stamp that does not parse gives 0, so the wait goes on until another wake
                    // or the 5 s timeout.
                    return stamp > 0;
                }
            }
            return false;
        });
    }

    // -1 when the child was never started.
    pid_t pid() const { return child_ ? child_->pid() : -1; }

private:
    // "2026-12-12T19:12:47.591135" in local time.
    static Micros parseStamp(const std::string& text) {
        std::tm fields{};
        int micros = 0;
        if (sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%d", &fields.tm_year, &fields.tm_mon, &fields.tm_mday,
                   &fields.tm_hour, &fields.tm_min, &fields.tm_sec, &micros) != 7) {
            return 0;
        }
        // tm counts years from 1900 and months from 0, so year 2000 becomes 100 and month 1
        // becomes 0.
        fields.tm_year -= 1900;
        fields.tm_mon -= 1;
        // -1 lets mktime decide daylight saving for the local time given.
        fields.tm_isdst = -1;
        return static_cast<Micros>(mktime(&fields)) * 1000000 + micros;
    }

    void readLines() {
        while (!stopping_) {
            // The 200 ms timeout keeps stopping_ checked even when no line comes.
            std::optional<std::string> line = child_->readLine(std::chrono::milliseconds(200));
            if (!line) {
                // Nothing new, or the output ended: look again shortly.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            std::lock_guard lock(mutex_);
            lines_.push_back(*line);
            cv_.notify_all();
        }
    }

    std::unique_ptr<orbelletest::ChildProcess> child_;
    // Atomic because stop writes it on the main thread while the reader thread reads it.
    std::atomic<bool> stopping_{false};
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
};

// The three fields of a schedstat file: nanoseconds on the processor, nanoseconds waiting to run,
// and times scheduled.
struct SchedStat {
    long long cpuNanos = 0;
    long long slices = 0;
};

SchedStat readSchedStat(const std::string& path) {
    SchedStat stat;
    long long waiting = 0;
    // The waiting time is read only to reach the third field; a missing file leaves all zeros.
    std::ifstream(path) >> stat.cpuNanos >> waiting >> stat.slices;
    return stat;
}

// Finds a thread of this process by its comm name; if several match, the last listed wins, and
// none gives "".
std::string taskNamed(const char* name) {
    DIR* tasks = opendir("/proc/self/task");
    std::string found;
    while (dirent* entry = tasks ? readdir(tasks) : nullptr) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::string comm;
        std::ifstream(std::string("/proc/self/task/") + entry->d_name + "/comm") >> comm;
        if (comm == name) {
            found = std::string("/proc/self/task/") + entry->d_name;
        }
    }
    if (tasks) {
        closedir(tasks);
    }
    return found;
}

struct Summary {
    Micros median, p95, max;
};

// Takes a copy to sort; quantile q picks index q * size clamped to the last, e.g. with 200 values
// p95 is index 190.
Summary summarise(std::vector<Micros> values) {
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values[std::min(values.size() - 1, size_t(q * double(values.size())))]; };
    return {at(0.5), at(0.95), values.back()};
}

} // namespace

int main() {
    if (geteuid() != 0) {
        std::printf("reachability bench skipped: needs root for a network namespace of its own\n");
        return 0;
    }
    // Before any thread exists: every thread and child after this lives in
    // the new namespace, and the namespace ends with the process.
    if (unshare(CLONE_NEWNET) != 0) {
        std::printf("reachability bench skipped: unshare(CLONE_NEWNET): %s\n", std::strerror(errno));
        return 0;
    }
    Logger::instance().setLogLevel(LOG_LEVEL_ERROR);
    // Loopback up, then a veth pair with both ends up; the measured addresses are added on bench0.
    if (!runIp({"link", "set", "lo", "up"}) || !runIp({"link", "add", "bench0", "type", "veth", "peer", "name", "bench1"}) ||
        !runIp({"link", "set", "bench1", "up"}) || !runIp({"link", "set", "bench0", "up"})) {
        std::printf("reachability bench failed: cannot make its links\n");
        return 1;
    }
    // Let the carrier come up before anything is measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // Started before the monitor, so both record every change that follows.
    IpMonitor ipMonitor;
    if (!ipMonitor.start()) {
        std::printf("reachability bench failed: cannot start ip monitor\n");
        return 1;
    }
    auto* listener = new TimedListener();
    // The listener is registered before the monitor is made, so its first report is already heard.
    tideplay::Reachability::addListener(listener);
    std::shared_ptr<tideplay::Reachability> monitor = tideplay::Reachability::create();
    if (!monitor) {
        std::printf("reachability bench failed: no monitor\n");
        ipMonitor.stop();
        return 1;
    }
    // The monitor runs on the handle's own thread; the loop below waits until it reports
    // monitoring, then 200 ms more.
    tidelink::service::ThreadHandle thread(monitor);
    thread.start();
    while (!monitor->isMonitoring()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // Warm-up changes are not recorded but still advance `reports` and the occurrence count.
    constexpr int kWarmUp = 5;
    constexpr int kRounds = 100;
    std::vector<Micros> behindMonitor, fromCommand, monitorFromCommand;
    // The cumulative number of listener calls expected so far; one call is expected per change.
    size_t reports = 0;
    bool ok = true;
    for (int round = 0; round < kWarmUp + kRounds && ok; ++round) {
        for (bool adding : {true, false}) {
            // Taken before `ip` starts, so the from-command figures include starting the process.
            const Micros issued = wallMicros();
            ok = runIp({"addr", adding ? "add" : "del", "10.123.0.1/24", "dev", "bench0"});
            Micros heard = 0, stamped = 0;
            // Each round adds once and deletes once, so round r's add or delete is the (r + 1)-th
            // line of its kind, e.g. round 3 looks for the fourth.
            ok = ok && listener->waitFor(++reports, heard) &&
                 ipMonitor.stampOf("inet 10.123.0.1/24", !adding, size_t(round) + 1, stamped);
            if (ok && round >= kWarmUp) {
                // How far the listener trails `ip monitor` for the same message, both in
                // wall-clock microseconds.
                behindMonitor.push_back(heard - stamped);
                fromCommand.push_back(heard - issued);
                monitorFromCommand.push_back(stamped - issued);
            }
        }
    }
    if (!ok) {
        std::printf("reachability bench failed: a change was not reported within 5 s\n");
    } else {
        const Summary ours = summarise(fromCommand);
        const Summary anchor = summarise(monitorFromCommand);
        const Summary gap = summarise(behindMonitor);
        // Each of the 100 rounds makes two changes, so 200 figures.
        std::printf("netlink address change -> listener, %d changes (wall clock, microseconds)\n", 2 * kRounds);
        std::printf("  %-50s median %6lld  p95 %6lld  max %6lld\n", "listener called, from `ip addr` start", ours.median,
                    ours.p95, ours.max);
        std::printf("  %-50s median %6lld  p95 %6lld  max %6lld\n", "anchor: `ip monitor` stamp, from `ip addr` start",
                    anchor.median, anchor.p95, anchor.max);
        std::printf("  %-50s median %6lld  p95 %6lld  max %6lld\n", "listener after `ip monitor` stamp", gap.median,
                    gap.p95, gap.max);
    }

    // The monitor's thread is found by the name "reachability"; if none, the idle figures are
    // skipped.
    const std::string task = taskNamed("reachability");
    const std::string anchorTask = "/proc/" + std::to_string(ipMonitor.pid()) + "/schedstat";
    if (ok && !task.empty()) {
        const SchedStat before = readSchedStat(task + "/schedstat");
        const SchedStat anchorBefore = readSchedStat(anchorTask);
        // Ten seconds with no changes: both figures are the cost of waiting.
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const SchedStat after = readSchedStat(task + "/schedstat");
        const SchedStat anchorAfter = readSchedStat(anchorTask);
        std::printf("idle for 10 s (CPU time on the processor, times scheduled)\n");
        std::printf("  %-50s %8lld ns  %4lld runs\n", "\"reachability\" thread", after.cpuNanos - before.cpuNanos,
                    after.slices - before.slices);
        std::printf("  %-50s %8lld ns  %4lld runs\n", "anchor: `ip monitor` process", anchorAfter.cpuNanos - anchorBefore.cpuNanos,
                    anchorAfter.slices - anchorBefore.slices);
    }

    // Monitoring is stopped before join, so the thread can return; ip monitor is stopped last.
    monitor->stopMonitoring();
    thread.join();
    ipMonitor.stop();
    return ok ? 0 : 1;
}
