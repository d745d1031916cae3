#pragma once

#include "sdk/cpp/base/Clock.h"
#include "sdk/cpp/base/LogSink.h"

#include <atomic>
#include <cstdarg>

namespace tidelink::base {

// The process-wide logger of the stack. Level, performance level, switches
// and sink are atomics: the core writes them while other threads log.
//
// A line goes to the sink only between the reader's entry and exit (see
// SinkReader in Logger.cpp); setSink waits until every line that may still
// use the sink it replaces has left it, so the caller may destroy that sink
// as soon as setSink returns. A sink must therefore never call setSink.
class Logger {
public:
    enum Output : int { SystemLog = 1, Console = 2, ConsoleAgain = 4 };

    static Logger& instance();

    void log(int level, const char* file, const char* function, int line, const char* format, ...)
        __attribute__((format(printf, 6, 7)));
    void perf(int level, const char* file, const char* function, int line, const char* format, ...)
        __attribute__((format(printf, 6, 7)));

    bool enabled(int level) const noexcept { return level <= logLevel_.load(std::memory_order_relaxed); }
    bool perfEnabled(int level) const noexcept {
        int perfLevel = perfLevel_.load(std::memory_order_relaxed);
        return perfLevel > 0 && level <= perfLevel;
    }

    void setLogLevel(int value);
    void setPerformanceLogLevel(int value);
    int getLogLevel() const noexcept { return logLevel_.load(std::memory_order_relaxed); }
    int getPerformanceLogLevel() const noexcept { return perfLevel_.load(std::memory_order_relaxed); }
    void setSink(LogSink* sink);
    LogSink* getSink() const noexcept { return sink_.load(); }
    int outputs() const noexcept { return outputs_.load(std::memory_order_relaxed); }

    // The level a sink receives for a stack level.
    static int sinkLevel(int level) noexcept;

private:
    class SinkReader;

    Logger() = default;
    void vlog(int level, const char* file, const char* function, int line, const char* format, va_list args);
    void vperf(int level, const char* file, const char* function, int line, const char* format, va_list args);

    std::atomic<int> outputs_{Console};
    std::atomic<int> logLevel_{6};
    std::atomic<int> perfLevel_{1};
    std::atomic<LogSink*> sink_{nullptr};
};

// The console writer: formats the line, replaces control characters with
// '?' and writes it with a single write(2) to standard error. Returns 1.
int writeToConsole(const char* format, va_list args);

enum LogLevel : int { LOG_LEVEL_ERROR = 3, LOG_LEVEL_WARNING = 4, LOG_LEVEL_INFO = 6, LOG_LEVEL_DEBUG = 7 };

// Every file that logs defines its module tag once:
//   namespace { constexpr char kLogTag[] = "msgt"; }
// The level is tested before the clock is read or any argument evaluated.
#define TP_LOG_AT(level, letter, fmt, ...)                                                                                   \
    do {                                                                                                                     \
        if (::tidelink::base::Logger::instance().enabled(level)) {                                                           \
            ::tidelink::base::TimeStamp tpLogNow_;                                                                           \
            ::tidelink::base::currentTime(tpLogNow_);                                                                        \
            ::tidelink::base::Logger::instance().log((level), __FILE__, __func__, __LINE__, "%li.%06li:%c:tideplay:%s:" fmt, \
                                     static_cast<long>(tpLogNow_.seconds),                                                   \
                                     static_cast<long>(tpLogNow_.nanoseconds / 1000), (letter),                              \
                                     kLogTag __VA_OPT__(, ) __VA_ARGS__);                                                    \
        }                                                                                                                    \
    } while (0)

#define TPLOGE(fmt, ...) TP_LOG_AT(::tidelink::base::LOG_LEVEL_ERROR, 'E', fmt __VA_OPT__(, ) __VA_ARGS__)
#define TPLOGW(fmt, ...) TP_LOG_AT(::tidelink::base::LOG_LEVEL_WARNING, 'W', fmt __VA_OPT__(, ) __VA_ARGS__)
#define TPLOGI(fmt, ...) TP_LOG_AT(::tidelink::base::LOG_LEVEL_INFO, 'I', fmt __VA_OPT__(, ) __VA_ARGS__)
#define TPLOGD(fmt, ...) TP_LOG_AT(::tidelink::base::LOG_LEVEL_DEBUG, 'D', fmt __VA_OPT__(, ) __VA_ARGS__)

// A performance line: tag (module tag, or a service id), phase "start" or
// "end", event name such as "TPInitialize".
#define TPPERF(tag, phase, event)                                                                                              \
    do {                                                                                                                       \
        if (::tidelink::base::Logger::instance().perfEnabled(1)) {                                                             \
            ::tidelink::base::TimeStamp tpLogNow_;                                                                             \
            ::tidelink::base::currentTime(tpLogNow_);                                                                          \
            ::tidelink::base::Logger::instance().perf(1, __FILE__, __func__, __LINE__, "%li.%06li:tideplay:%s:perf:%s:%s:%s:", \
                                      static_cast<long>(tpLogNow_.seconds),                                                    \
                                      static_cast<long>(tpLogNow_.nanoseconds / 1000), (tag), "public",                        \
                                      (phase), (event));                                                                       \
        }                                                                                                                      \
    } while (0)

// A performance line that also carries the event's text ("Tideplay
// initialize callback"), after the fields TPPERF writes.
#define TPPERF_TEXT(tag, phase, event, text)                                                                                     \
    do {                                                                                                                         \
        if (::tidelink::base::Logger::instance().perfEnabled(1)) {                                                               \
            ::tidelink::base::TimeStamp tpPerfNow_;                                                                              \
            ::tidelink::base::currentTime(tpPerfNow_);                                                                           \
            ::tidelink::base::Logger::instance().perf(1, __FILE__, __func__, __LINE__, "%li.%06li:tideplay:%s:perf:%s:%s:%s:%s", \
                                      static_cast<long>(tpPerfNow_.seconds),                                                     \
                                      static_cast<long>(tpPerfNow_.nanoseconds / 1000), (tag), "public",                         \
                                      (phase), (event), (text));                                                                 \
        }                                                                                                                        \
    } while (0)

} // namespace tidelink::base
