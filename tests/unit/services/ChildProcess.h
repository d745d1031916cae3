#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace services_test {

// A peer program started with an argument vector (never a shell), its
// standard output read through a pipe. Every wait is bounded; a child still
// running when the object goes is killed by its pid and reaped.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line without its end, or nothing at end of output or time-out.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // Everything up to the end of output (cut short at the time-out).
    std::string readAll(std::chrono::milliseconds timeout);
    // The exit code, or nothing if the child did not end in time.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    void terminate();

private:
    bool fill(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int output_ = -1;
    std::string buffered_;
    bool ended_ = false;
};

} // namespace services_test
