#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orbelletest {

// A program started with an argument vector (never a shell; the name is
// looked up on PATH), its output read through a pipe. Every wait is bounded;
// a child still running when the object goes is killed by its pid and
// reaped.
class ChildProcess {
public:
    struct Options {
        // NAME=value entries that add to or replace the test's environment.
        std::vector<std::string> environment;
        // Written to the child's standard input, which is then closed.
        std::string input;
        // Standard error joins the output; otherwise it goes to the test's.
        bool mergeStandardError = true;
        // The output goes to /dev/null: nothing is read.
        bool discardOutput = false;
    };

    explicit ChildProcess(const std::vector<std::string>& argv);
    // The text is the child's standard input.
    ChildProcess(const std::vector<std::string>& argv, const std::string& input);
    ChildProcess(const std::vector<std::string>& argv, Options options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next unread line without its end, or nothing at end of output or
    // time-out.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // Everything unread up to the end of output (cut short at the time-out).
    std::string readAll(std::chrono::milliseconds timeout);
    // Reads until the text appears anywhere in the output (true), or the
    // time is up or the output ended (false).
    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout);
    // All output so far, read or not.
    std::string output();

    // The exit code (128 + the signal for a killed child) after the output
    // ended, or nothing when the child did not end in time; then it is
    // killed.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    void terminate();
    void kill();
    pid_t pid() const { return pid_; }

private:
    bool fill(std::chrono::steady_clock::time_point deadline);
    std::optional<int> reap(bool block);

    pid_t pid_ = -1;
    int output_ = -1;
    std::string buffered_;
    size_t unread_ = 0;
    std::optional<int> status_;
};

// Runs a program to its end (killed when the limit is up); its exit code
// (-1 when it did not end in time) and its output, standard error included.
struct RunResult {
    int status;
    std::string output;
};
RunResult run(const std::vector<std::string>& argv, const std::string& input = {},
              std::chrono::milliseconds limit = std::chrono::seconds(30));

// Runs /usr/bin/python3 (which sees Debian's modules) on the script with the
// arguments and returns its output lines. A child that fails or does not
// finish in 30 s fails the test.
std::vector<std::string> runPython(const char* script, const std::vector<std::string>& args);

} // namespace orbelletest
