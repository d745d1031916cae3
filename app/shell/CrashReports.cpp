/*
 * Records fatal signals during a run and turns the previous run's record into a readable report at
 * the next launch. install truncates the dump file, prepares its header and arms handlers for five
 * fatal signals. On a crash, the handler appends the signal number and raw backtrace lines using
 * only async-signal-safe calls. At the next load, renderPendingReport reads that dump, and render
 * parses it and names each frame through addr2line. The report replaces any earlier one
 * atomically, and the dump is deleted. load must render before install, because install truncates
 * the dump.
 */
#include "app/shell/CrashReports.h"

#include "app/base/AppLog.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orbelle::app {

namespace {
constexpr char kLogTag[] = "app";
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxFrames = 128;

// What the handler uses: made at install, never freed (a handler may run
// during teardown).
struct HandlerState {
    // Opened once at install and kept open, so the handler never has to open a file; -1 when
    // opening failed, in which case the handler writes nothing.
    int fd = -1;
    // The header is formatted in advance because the handler cannot build strings. It is cut at
    // 4096 bytes.
    char header[4096];
    size_t headerLength = 0;
};
HandlerState* handlerState = nullptr;
std::atomic<bool> installed{false};

// Retries after an interrupt and after short writes; any other failure, or a zero-length write,
// ends the loop quietly.
void writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        length -= static_cast<size_t>(n);
    }
}

// Async-signal-safe only from here on.
void onFatalSignal(int signal) {
    if (HandlerState* state = handlerState; state && state->fd >= 0) {
        writeAll(state->fd, state->header, state->headerLength);
        char line[32] = "Signal: ";
        size_t at = 8;
        char digits[12];
        size_t count = 0;
        // Builds the digits in reverse without any library call. For example, signal 11 fills
        // "1","1", and the copy back writes "Signal: 11\n". The count == 0 test makes signal 0
        // produce "0".
        for (unsigned value = static_cast<unsigned>(signal); count == 0 || value > 0; value /= 10)
            digits[count++] = static_cast<char>('0' + value % 10);
        while (count > 0)
            line[at++] = digits[--count];
        line[at++] = '\n';
        writeAll(state->fd, line, at);
        void* frames[kMaxFrames];
        const int depth = ::backtrace(frames, kMaxFrames);
        ::backtrace_symbols_fd(frames, depth, state->fd);
        ::fsync(state->fd);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

std::string timeText() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Writes to a unique temporary file beside the target, syncs it, then renames it over the target.
// A reader therefore sees either the old report or the complete new one, and a failed step removes
// the temporary file.
bool writeAtomically(const std::string& path, const std::string& text) {
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    writeAll(fd, text.data(), text.size());
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// "module(+0x1a2b) [0x55...]": the module and "0x1a2b"; false for any other form.
bool parseFrame(const std::string& line, std::string& module, std::string& offset) {
    // Searches for the closing parenthesis only after "(+", so parentheses earlier in the module
    // path are not taken. A symbol-named frame such as "prog(main+0x10)" has no "(+" and returns
    // false.
    const auto open = line.find("(+");
    const auto close = line.find(')', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos || open == 0)
        return false;
    module = line.substr(0, open);
    offset = line.substr(open + 2, close - open - 2);
    // Requires at least one hex digit after "0x"; a bare "0x" is rejected.
    return offset.size() > 2 && offset.compare(0, 2, "0x") == 0;
}

std::string baseName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
} // namespace

CrashReports::CrashReports(std::string dumpPath, std::string reportPath, std::string executablePath,
                           std::string version, Limits limits)
    : dumpPath_(std::move(dumpPath)), reportPath_(std::move(reportPath)), executablePath_(std::move(executablePath)),
      version_(std::move(version)), limits_(limits) {}

void CrashReports::load() {
    // Reads the previous run's dump before install truncates the same file for this run.
    renderPendingReport();
    install();
}

bool CrashReports::renderPendingReport() {
    std::ifstream input(dumpPath_, std::ios::binary);
    // Returns false when there is no dump, for example after a run that did not crash.
    if (!input)
        return false;
    std::ostringstream dump;
    dump << input.rdbuf();
    input.close();
    const std::string report = render(dump.str(), [this](const std::string& module, const std::string& offset) {
        return addr2line(module, offset, limits_.symbolizeTimeout);
    });
    bool written = false;
    if (!report.empty()) {
        written = writeAtomically(reportPath_, report);
        if (written)
            APPLOGI("crash report written to %s", reportPath_.c_str());
    }
    ::unlink(dumpPath_.c_str());
    return written;
}

void CrashReports::install() {
    // Only the first install in the process arms the handlers; later calls return at once.
    if (installed.exchange(true))
        return;
    // The first call loads the unwinder: never inside the handler.
    void* frames[4];
    ::backtrace(frames, 4);
    auto* state = new HandlerState;
    state->fd = ::open(dumpPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (state->fd < 0)
        APPLOGW("crash dump %s cannot be opened: %s", dumpPath_.c_str(), std::strerror(errno));
    const std::string header =
        "Executable: " + executablePath_ + "\nVersion: " + version_ + "\nLaunched: " + timeText() + "\n";
    state->headerLength = std::min(header.size(), sizeof state->header);
    std::memcpy(state->header, header.data(), state->headerLength);
    handlerState = state;

    // Static, so it lives for the whole process. SA_ONSTACK runs the handler on this stack, which
    // lets a stack-overflow SIGSEGV still be recorded.
    static std::vector<char> alternateStack(std::max<size_t>(SIGSTKSZ, 64 * 1024));
    stack_t stack{};
    stack.ss_sp = alternateStack.data();
    stack.ss_size = alternateStack.size();
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = &onFatalSignal;
    // SA_RESETHAND restores the default action on entry, so a second fault inside the handler ends
    // the process instead of looping.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

std::string CrashReports::render(const std::string& dump, const Symbolizer& symbolize) {
    std::istringstream lines(dump);
    std::string line;
    std::string header;
    int signal = 0;
    std::vector<std::string> frames;
    while (std::getline(lines, line)) {
        // Lines before the first "Signal: " line form the header; every non-empty line after it is
        // a frame. A dump with no signal line, or a signal of 0, renders to an empty report.
        if (signal == 0) {
            if (line.rfind("Signal: ", 0) == 0)
                signal = std::atoi(line.c_str() + 8);
            else
                header += line + "\n";
        } else if (!line.empty()) {
            frames.push_back(line);
        }
    }
    if (signal <= 0)
        return {};
    std::string text = std::string("Exception Type: ") + signalName(signal) + "\n" + header + "\nThread 0 Crashed:\n";
    for (size_t index = 0; index < frames.size(); ++index) {
        std::string module;
        std::string offset;
        std::optional<std::string> named;
        if (parseFrame(frames[index], module, offset))
            named = symbolize(module, offset);
        char number[32];
        // Left-aligned in four columns, so frame 3 starts "3   ". A named frame prints the
        // module's base name, two spaces, then the function.
        std::snprintf(number, sizeof number, "%-4zu", index);
        text += number;
        text += named ? baseName(module) + "  " + *named : frames[index];
        text += "\n";
    }
    return text;
}

std::optional<std::string> CrashReports::addr2line(const std::string& module, const std::string& offset,
                                                   std::chrono::milliseconds timeout) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes into the pipe and its error output is discarded.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = "addr2line";
    std::string f = "-f", c = "-C", e = "-e";
    std::string moduleArgument = module, offsetArgument = offset;
    char* argv[] = {program.data(), f.data(), c.data(), e.data(), moduleArgument.data(), offsetArgument.data(), nullptr};
    pid_t child = -1;
    const int spawned = ::posix_spawnp(&child, "addr2line", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return std::nullopt;
    }
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool finished = false;
    for (;;) {
        // Each poll waits only for the time remaining until the single deadline, so several short
        // reads cannot stretch the total wait beyond the timeout.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd waiting{pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[4096];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Only end of file counts as finished. A timeout, a poll error or a read error leaves
            // it false, and the child is then killed.
            finished = n == 0;
            break;
        }
        output.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    if (!finished)
        ::kill(child, SIGKILL);
    int status = 0;
    // Always reaps the child, killed or not, so no zombie process is left behind.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!finished || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    // Two lines: the function, then file:line.
    std::istringstream lines(output);
    std::string function;
    std::string place;
    std::getline(lines, function);
    std::getline(lines, place);
    if (function.empty() || function == "??")
        return std::nullopt;
    if (!place.empty() && place.rfind("??", 0) != 0)
        return function + " (" + place + ")";
    return function;
}

const char* CrashReports::signalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        // Any signal not among the five handled ones gets the generic name.
        return "SIGNAL";
    }
}

} // namespace orbelle::app
