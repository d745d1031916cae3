#pragma once

#include "localmedia/LocalMediaLimits.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbelle::localmedia {

// One helper program (ffmpeg, ffprobe) run to its end: started with an
// argument vector (never a shell), standard input from /dev/null, no
// descriptor of ours but the two output pipes, LC_ALL=C. Cancelling sends
// SIGTERM and SIGKILL after the grace time; the child is always reaped.
class Subprocess {
public:

    struct Result {
        bool started = false;
        // Exited by itself with status 0.
        bool succeeded = false;
        int exitStatus = -1;
        int signal = 0;
        bool cancelled = false;
        bool timedOut = false;
        std::string output;
        std::string errorTail;
    };

    using LineHandler = std::function<void(std::string_view line)>;

    // runTime: the child is killed once it ran this long (none: no limit).
    Subprocess(std::vector<std::string> argv, const LocalMediaLimits& limits,
               std::optional<std::chrono::milliseconds> runTime = std::nullopt);
    ~Subprocess();
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    // Blocks until the child ended. Each line of standard output goes to
    // onLine (when given) instead of Result::output.
    Result run(LineHandler onLine = {});
    // From any thread, also before run(): the run ends as cancelled.
    void cancel();

private:
    void wake();

    std::vector<std::string> argv_;
    LocalMediaLimits limits_;
    std::optional<std::chrono::milliseconds> runTime_;
    std::atomic<bool> cancelled_{false};
    std::mutex wakeMutex_;
    int wakeFd_ = -1;
};

} // namespace orbelle::localmedia
