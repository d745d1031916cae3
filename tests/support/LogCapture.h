#pragma once

#include "sdk/cpp/base/LogSink.h"

#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

namespace orbelletest {

// Collects the stack's log lines, from any thread, while it lives; the
// sink and the levels it found come back at the end.
class LogCapture : public tidelink::base::LogSink {
public:
    // Every: all log levels and the performance lines are written while the
    // capture lives. Unchanged: the levels stay as the test set them.
    enum class Levels { Every, Unchanged };

    struct Entry {
        bool perf;
        int level;
        std::string text;
        std::string file;
        std::string function;
    };

    explicit LogCapture(Levels levels = Levels::Every);
    ~LogCapture() override;
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void log(int level, const char* format, const char* file, const char* function, int line,
             va_list args) override;
    void perf(int level, const char* format, const char* file, const char* function, int line,
              va_list args) override;

    // Every log line so far, "<time>:<level>:tideplay:<tag>:<text>".
    std::vector<std::string> lines() const;
    // Every performance line so far.
    std::vector<std::string> perfLines() const;
    // Both kinds in the order written, with what the logger passed along.
    std::vector<Entry> entries() const;
    // The text after the "<time>:<level>:tideplay:<tag>:" prefix of every
    // log line with that module tag.
    std::vector<std::string> texts(const std::string& tag) const;
    // Log lines that contain the text.
    size_t count(const std::string& text) const;
    // Log lines that end with the text (the prefix carries the clock).
    size_t countEndingWith(const std::string& text) const;
    // Forgets what was captured so far.
    void clear();

private:
    void record(bool perf, int level, const char* format, const char* file, const char* function, va_list args);

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    tidelink::base::LogSink* previousSink_;
    Levels levels_;
    int savedLevel_;
    int savedPerfLevel_;
};

} // namespace orbelletest
