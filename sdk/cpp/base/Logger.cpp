#include "sdk/cpp/base/Logger.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <syslog.h>
#include <thread>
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

// Who is inside the installed sink. Readers count themselves in the slot of
// the current epoch's parity; a setter moves the epoch on and waits only for
// the old slot to empty, so threads that keep logging cannot hold it off.
// Each slot is spread over stripes on cache lines of their own, so threads
// logging at once do not contend for one counter. Process-wide, like the
// logger.
constexpr unsigned kSinkStripes = 16;

struct alignas(64) SinkReaderCount {
    std::atomic<int> value{0};
};

struct SinkReaders {
    alignas(64) std::atomic<unsigned> epoch{0};
    SinkReaderCount counts[2][kSinkStripes];
    std::mutex setter;
};

SinkReaders& sinkReaders() {
    static SinkReaders* readers = new SinkReaders();
    return *readers;
}

} // namespace

// Counts the calling thread as a user of the installed sink for its
// lifetime. The entry checks, after counting itself, that its slot is still
// the current one: a setter that moved the epoch on before that point no
// longer waits for this slot, so the reader moves to the new one.
class Logger::SinkReader {
public:
    explicit SinkReader(const Logger& logger) {
        static std::atomic<unsigned> nextStripe{0};
        thread_local const unsigned stripe = nextStripe.fetch_add(1, std::memory_order_relaxed) % kSinkStripes;
        SinkReaders& readers = sinkReaders();
        for (;;) {
            const unsigned slot = readers.epoch.load() & 1;
            count_ = &readers.counts[slot][stripe].value;
            count_->fetch_add(1);
            if ((readers.epoch.load() & 1) == slot) {
                break;
            }
            count_->fetch_sub(1);
        }
        sink_ = logger.sink_.load();
    }
    ~SinkReader() { count_->fetch_sub(1, std::memory_order_release); }
    SinkReader(const SinkReader&) = delete;
    SinkReader& operator=(const SinkReader&) = delete;

    LogSink* sink() const noexcept { return sink_; }

private:
    std::atomic<int>* count_ = nullptr;
    LogSink* sink_ = nullptr;
};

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
    // Without a sink (the usual case) no reader needs counting.
    if (sink_.load(std::memory_order_relaxed)) {
        SinkReader reader(*this);
        if (LogSink* sink = reader.sink()) {
            sink->log(sinkLevel(level), format, file, function, line, args);
            return;
        }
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
    if (sink_.load(std::memory_order_relaxed)) {
        SinkReader reader(*this);
        if (LogSink* sink = reader.sink()) {
            sink->perf(sinkLevel(level), format, file, function, line, args);
            return;
        }
    }
    const int switches = outputs();
    writeToConsoles(switches, format, args);
}

void Logger::setSink(LogSink* sink) {
    SinkReaders& readers = sinkReaders();
    std::lock_guard<std::mutex> guard(readers.setter);
    sink_.store(sink);
    // Readers that entered before this point may hold the old sink; they
    // all sit in the old slot, and every later one sees the new sink.
    const unsigned oldSlot = readers.epoch.fetch_add(1) & 1;
    for (SinkReaderCount& count : readers.counts[oldSlot]) {
        while (count.value.load(std::memory_order_acquire) != 0) {
            std::this_thread::yield();
        }
    }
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
