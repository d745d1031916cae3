/*
 * Runs one helper program with its output on pipes, in a loop that reads, watches the time and
 * reacts to cancel. run spawns the argument vector with standard input from /dev/null. It drains
 * standard output into one string or into line callbacks, keeps only the tail of standard error,
 * and reaps the child to report its exit status or signal. cancel may come from another thread: it
 * sets a flag and writes to an eventfd so the poll in run wakes at once.
 */
#include "localmedia/Subprocess.h"

#include "sdk/cpp/base/Logger.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orbelle::localmedia {

namespace {
constexpr char kLogTag[] = "localmedia";

// Owns one descriptor and closes it on destruction or reset, so every early return in run closes
// its pipe ends.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Copies the inherited environment without its locale overrides and then adds LC_ALL=C, so the
// helper always runs in the C locale.
std::vector<std::string> childEnvironment() {
    std::vector<std::string> env;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        if (!text.starts_with("LC_ALL=") && !text.starts_with("LANG=") && !text.starts_with("LANGUAGE="))
            env.emplace_back(text);
    }
    env.emplace_back("LC_ALL=C");
    return env;
}

// The pointers point into texts, which must stay alive and unchanged until the spawn; the trailing
// null ends the array as exec expects.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& text : texts)
        out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}
} // namespace

Subprocess::Subprocess(std::vector<std::string> argv, const LocalMediaLimits& limits,
                       std::optional<std::chrono::milliseconds> runTime)
    : argv_(std::move(argv)), limits_(limits), runTime_(runTime), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Subprocess::~Subprocess() {
    // Closing under the same mutex that wake takes keeps a late wake from writing to a closed
    // descriptor.
    std::lock_guard lock(wakeMutex_);
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
    wakeFd_ = -1;
}

void Subprocess::wake() {
    std::lock_guard lock(wakeMutex_);
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(wakeFd_, &one, sizeof one);
    }
}

void Subprocess::cancel() {
    cancelled_ = true;
    wake();
}

Subprocess::Result Subprocess::run(LineHandler onLine) {
    Result result;
    if (argv_.empty() || wakeFd_ < 0)
        return result;
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        return result;
    Fd outRead(outPipe[0]), outWrite(outPipe[1]);
    if (::pipe2(errPipe, O_CLOEXEC) != 0)
        return result;
    Fd errRead(errPipe[0]), errWrite(errPipe[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), 2);
    // Sockets of the stack are not close-on-exec: an inherited TV
    // connection would outlive its close.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Signals ignored by the parent stay ignored across exec, and a blocked mask is inherited;
    // resetting both lets SIGTERM end the helper.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> args = argv_;
    std::vector<std::string> env = childEnvironment();
    auto argp = pointers(args);
    auto envp = pointers(env);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0].c_str(), &actions, &attributes, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Drops the parent's write ends so that reads see end of file once the child and anything
    // sharing its pipes have exited.
    outWrite.reset();
    errWrite.reset();
    if (spawned != 0) {
        TPLOGW("cannot start %s: %s", args[0].c_str(), std::strerror(spawned));
        return result;
    }
    result.started = true;

    using Clock = std::chrono::steady_clock;
    const auto startedAt = Clock::now();
    std::optional<Clock::time_point> killAt;
    bool killed = false;
    // SIGTERM is sent once, and killAt marks when SIGKILL follows after the grace time.
    auto terminate = [&] {
        if (!killAt) {
            ::kill(pid, SIGTERM);
            killAt = Clock::now() + limits_.killGrace;
        }
    };

    std::string lineBuffer;
    auto takeOutput = [&](const char* bytes, size_t size) {
        if (!onLine) {
            result.output.append(bytes, size);
            return;
        }
        lineBuffer.append(bytes, size);
        size_t end;
        // Each complete line goes to the handler without its newline; a partial line waits for
        // more bytes, and an unfinished last one is delivered after the child ends.
        while ((end = lineBuffer.find('\n')) != std::string::npos) {
            onLine(std::string_view(lineBuffer).substr(0, end));
            lineBuffer.erase(0, end + 1);
        }
    };
    auto takeError = [&](const char* bytes, size_t size) {
        result.errorTail.append(bytes, size);
        // Keeps only the last keptErrorBytes: with 4096 kept, 5000 bytes lose their first 904.
        if (result.errorTail.size() > limits_.keptErrorBytes)
            result.errorTail.erase(0, result.errorTail.size() - limits_.keptErrorBytes);
    };
    // Reads what is there; false at the end of the pipe.
    char buffer[8192];
    auto drain = [&](int fd, auto&& take) {
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) {
                take(buffer, static_cast<size_t>(got));
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            // True when the pipe is merely empty for now, false at end of file or on any other
            // read error.
            return got < 0 && errno == EAGAIN;
        }
    };
    ::fcntl(outRead.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(errRead.get(), F_SETFL, O_NONBLOCK);

    bool outOpen = true;
    bool errOpen = true;
    int status = 0;
    for (;;) {
        // A cancel after a timeout changes nothing, and a cancel that comes first stops a timeout
        // from also being recorded.
        if (cancelled_ && !result.timedOut && !result.cancelled) {
            result.cancelled = true;
            terminate();
        }
        if (runTime_ && !result.cancelled && !killAt && Clock::now() - startedAt >= *runTime_) {
            result.timedOut = true;
            terminate();
        }
        if (killAt && !killed && Clock::now() >= *killAt) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        // poll ignores a negative descriptor; once both pipes are closed, the shorter wait reaps
        // the child sooner.
        pollfd fds[3] = {{wakeFd_, POLLIN, 0}, {outOpen ? outRead.get() : -1, POLLIN, 0},
                         {errOpen ? errRead.get() : -1, POLLIN, 0}};
        ::poll(fds, 3, (outOpen || errOpen) ? 100 : 20);
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            // Reading resets the eventfd counter so the next poll does not return at once.
            [[maybe_unused]] ssize_t got = ::read(wakeFd_, &count, sizeof count);
        }
        if (outOpen && fds[1].revents)
            outOpen = drain(outRead.get(), takeOutput);
        if (errOpen && fds[2].revents)
            errOpen = drain(errRead.get(), takeError);
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // ECHILD means there is no child left to wait for, which also ends the loop.
        if (done == pid || (done < 0 && errno == ECHILD)) {
            // What the child wrote before it ended; a descendant that still
            // holds the pipes is not waited for.
            if (outOpen)
                drain(outRead.get(), takeOutput);
            if (errOpen)
                drain(errRead.get(), takeError);
            break;
        }
    }
    if (onLine && !lineBuffer.empty())
        onLine(lineBuffer);
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    // A run ended by cancel or timeout never counts as success, even when it exits with status 0.
    result.succeeded = result.exitStatus == 0 && !result.cancelled && !result.timedOut;
    return result;
}

} // namespace orbelle::localmedia
