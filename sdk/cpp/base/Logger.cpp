#include "sdk/cpp/base/Logger.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <syslog.h>
#include <unistd.h>
#include <vector>

namespace tidelink::base {

namespace {

// Restores errno on every path out of a log call.
class ErrnoGuard {
public:
    ErrnoGuard() : saved_(errno) {}
    ~ErrnoGuard() { errno = saved_; }

private:
    int saved_;
};

// Each output formats from its own copy: a va_list is spent once read.
void writeToConsoles(int switches, const char* format, va_list args) {
    for (int output : {Logger::Console, Logger::ConsoleAgain}) {
        if (switches & output) {
            va_list copy;
            va_copy(copy, args);
            writeToConsole(format, copy);
            va_end(copy);
        }
    }
}

} // namespace

Logger& Logger::instance() {
    // Never destroyed: stack threads may still log while statics are torn down.
    static Logger* logger = new Logger();
    return *logger;
}

int Logger::sinkLevel(int level) noexcept {
    static constexpr int table[] = {0, 2, 1, 3, 4, 7, 6, 7};
    return (level >= 0 && level <= 7) ? table[level] : 7;
}

void Logger::log(int level, const char* file, const char* function, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vlog(level, file, function, line, format, args);
    va_end(args);
}

void Logger::perf(int level, const char* file, const char* function, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vperf(level, file, function, line, format, args);
    va_end(args);
}

void Logger::vlog(int level, const char* file, const char* function, int line, const char* format, va_list args) {
    ErrnoGuard keepErrno;
    if (!enabled(level)) {
        return;
    }
    if (LogSink* sink = sink_.load()) {
        sink->log(sinkLevel(level), format, file, function, line, args);
        return;
    }
    const int switches = outputs();
    if (switches & SystemLog) {
        va_list copy;
        va_copy(copy, args);
        openlog("tideplay", LOG_PID, LOG_DAEMON);
        vsyslog(LOG_MAKEPRI(LOG_DAEMON, level & 7), format, copy);
        va_end(copy);
    }
    writeToConsoles(switches, format, args);
}

void Logger::vperf(int level, const char* file, const char* function, int line, const char* format, va_list args) {
    if (perfLevel_.load(std::memory_order_relaxed) <= 0) {
        return;
    }
    ErrnoGuard keepErrno;
    if (!perfEnabled(level)) {
        return;
    }
    if (LogSink* sink = sink_.load()) {
        sink->perf(sinkLevel(level), format, file, function, line, args);
        return;
    }
    const int switches = outputs();
    writeToConsoles(switches, format, args);
}

void Logger::setLogLevel(int value) {
    if (value >= 8) {
        // The logger's own messages carry no prefix.
        log(LOG_LEVEL_ERROR, __FILE__, __func__, __LINE__, "The value %d is not a valid log level", value);
    }
    logLevel_.store(value & 7, std::memory_order_relaxed);
}

void Logger::setPerformanceLogLevel(int value) {
    if (static_cast<unsigned>(value) >= 3) {
        log(LOG_LEVEL_ERROR, __FILE__, __func__, __LINE__, "The value %d is not a valid performance logging level", value);
    }
    perfLevel_.store(value, std::memory_order_relaxed);
}

int writeToConsole(const char* format, va_list args) {
    ErrnoGuard keepErrno;
    char small[512];
    va_list copy;
    va_copy(copy, args);
    int length = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length < 0) {
        return 1;
    }
    std::vector<char> large;
    char* text = small;
    if (static_cast<size_t>(length) >= sizeof small) {
        large.resize(static_cast<size_t>(length) + 1);
        vsnprintf(large.data(), large.size(), format, args);
        text = large.data();
    }
    std::string line(text, static_cast<size_t>(length));
    if (line.empty() || line.back() != '\n') {
        line.push_back('\n');
    }
    // Peer-provided names must not forge log lines: only the final newline stays.
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c < 0x20 || c == 0x7f) {
            line[i] = '?';
        }
    }
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            break;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    return 1;
}

} // namespace tidelink::base
