/*
 * Starts a program with posix_spawnp. Its standard input is a pipe that is written once and then
 * closed. Its output, and its standard error unless told otherwise, goes to a second pipe whose
 * bytes collect in one growing buffer. `fill` is the only reader of that pipe: readLine, readAll,
 * waitForOutput, output and wait all loop on it against a deadline. `unread_` marks how far
 * readLine and readAll have consumed the buffer. `reap` stores the exit status once, so kill and
 * the destructor signal and wait for a child only while no status is known. `run` and `runPython`
 * wrap it for one-shot commands.
 */
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orbelletest {

namespace {

// The test's environment with the entries added or replaced.
std::vector<std::string> environmentWith(const std::vector<std::string>& entries) {
    // An inherited entry is dropped when any added entry has the same name, and the added entries
    // are appended after the rest. For example, PATH=/bin and HOME=/h with {"HOME=/t"} gives
    // PATH=/bin, HOME=/t. An entry without '=' uses its whole text as its name.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string& added : entries) {
            replaced = replaced || added.substr(0, added.find('=')) == name;
        }
        if (!replaced) {
            environment.push_back(text);
        }
    }
    environment.insert(environment.end(), entries.begin(), entries.end());
    return environment;
}

// The pointers point into the strings' own buffers, so the texts must outlive the result. The
// trailing nullptr ends the array, as exec-style argv and envp require.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (const std::string& text : texts) {
        out.push_back(const_cast<char*>(text.c_str()));
    }
    out.push_back(nullptr);
    return out;
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) : ChildProcess(argv, Options{}) {}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& input)
    : ChildProcess(argv, Options{{}, input}) {}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, Options options) {
    int out[2] = {-1, -1};
    int in[2] = {-1, -1};
    // With discardOutput the output pipe is never made, and `out` stays {-1, -1}. O_CLOEXEC keeps
    // the pipe ends out of the child. The dup2 actions below give it fresh 0, 1 and 2, which do
    // not close on exec.
    if ((!options.discardOutput && ::pipe2(out, O_CLOEXEC) != 0) || ::pipe2(in, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const std::vector<std::string> environment = environmentWith(options.environment);
    std::vector<char*> args = pointers(argv);
    std::vector<char*> env = pointers(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    if (options.discardOutput) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (options.mergeStandardError) {
            posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
        }
    }
    // posix_spawnp looks up args[0] on PATH and returns an error number rather than setting errno.
    const int rc = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    if (out[1] >= 0) {
        ::close(out[1]);
    }
    output_ = out[0];
    if (rc != 0) {
        ::close(in[1]);
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv.at(0));
    }
    if (!options.input.empty()) {
        // Small inputs only: they fit the pipe without blocking.
        ssize_t ignored = ::write(in[1], options.input.data(), options.input.size());
        (void)ignored;
    }
    ::close(in[1]);
}

ChildProcess::~ChildProcess() {
    kill();
    if (output_ >= 0) {
        ::close(output_);
    }
}

// Waits for output until the deadline, then reads at most 4096 bytes. It returns true when bytes
// were added, or when poll was interrupted, so callers loop again. It returns false on time-out,
// on a poll error or at the end of output. At the end of output the descriptor is closed and
// `output_` set to -1, so every later call returns false at once.
bool ChildProcess::fill(std::chrono::steady_clock::time_point deadline) {
    if (output_ < 0) {
        return false;
    }
    // A deadline already passed gives a zero wait. The cast truncates, so 0.9 ms left also polls
    // without waiting.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{output_, POLLIN, 0};
    int ready = ::poll(&entry, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready <= 0) {
        return ready < 0 && errno == EINTR;
    }
    char chunk[4096];
    ssize_t got = ::read(output_, chunk, sizeof chunk);
    if (got <= 0) {
        ::close(output_);
        output_ = -1;
        return false;
    }
    buffered_.append(chunk, static_cast<size_t>(got));
    return true;
}

// Lines already buffered are returned without touching the pipe. For example, with "a\nb" buffered
// the first call returns "a". A later call finds no newline and returns nothing, and "b" is left
// for readAll.
std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        auto end = buffered_.find('\n', unread_);
        if (end != std::string::npos) {
            std::string line = buffered_.substr(unread_, end - unread_);
            unread_ = end + 1;
            return line;
        }
        if (!fill(deadline)) {
            return std::nullopt;
        }
    }
}

std::string ChildProcess::readAll(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fill(deadline)) {
    }
    std::string rest = buffered_.substr(unread_);
    unread_ = buffered_.size();
    return rest;
}

// The search covers the whole buffer, including text that readLine already returned, and finds a
// text split across chunks. It reads in 50 ms slices so the deadline and the end of output are
// checked again.
bool ChildProcess::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (buffered_.find(text) == std::string::npos) {
        if (output_ < 0 || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        fill(std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
    }
    return true;
}

// Polls with a zero wait, so it takes only what is already in the pipe. It returns the whole
// buffer and leaves `unread_` as it is.
std::string ChildProcess::output() {
    while (fill(std::chrono::steady_clock::now())) {
    }
    return buffered_;
}

// With block false, WNOHANG makes waitpid return 0 while the child runs, so no status is stored. A
// child killed by signal 9 gives 137.
std::optional<int> ChildProcess::reap(bool block) {
    if (!status_ && pid_ > 0) {
        int status = 0;
        pid_t done = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
        if (done == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    return status_;
}

// Output is read while waiting, so a child writing more than the pipe holds is not stalled on a
// full pipe.
std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reap(false)) {
        if (pid_ <= 0) {
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // kill's blocking reap stores the status, but this call still returns nothing.
            kill();
            return std::nullopt;
        }
        if (output_ >= 0) {
            fill(std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // What the child wrote before it ended; a grandchild holding the pipe
    // open does not hold the test.
    const auto drained = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (fill(drained)) {
    }
    return status_;
}

// Sends the signal only. The status is picked up by a later wait, kill or the destructor.
void ChildProcess::terminate() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGTERM);
    }
}

void ChildProcess::kill() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        // The blocking reap collects the killed child, so no zombie is left behind.
        reap(true);
    }
}

RunResult run(const std::vector<std::string>& argv, const std::string& input, std::chrono::milliseconds limit) {
    ChildProcess::Options options;
    options.input = input;
    ChildProcess child(argv, options);
    // -1 on time-out. The output then holds whatever the killed child wrote.
    const std::optional<int> status = child.wait(limit);
    return {status.value_or(-1), child.output()};
}

std::vector<std::string> runPython(const char* script, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess::Options options;
    options.mergeStandardError = false;
    ChildProcess child(argv, options);
    const std::optional<int> status = child.wait(std::chrono::seconds(30));
    EXPECT_TRUE(status.has_value()) << "python did not finish";
    EXPECT_EQ(status.value_or(-1), 0) << "python failed";
    std::vector<std::string> lines;
    // After wait has drained the pipe, this returns the buffered lines. A last line without a
    // newline is never returned.
    while (std::optional<std::string> line = child.readLine(std::chrono::milliseconds(0))) {
        lines.push_back(*line);
    }
    return lines;
}

} // namespace orbelletest
