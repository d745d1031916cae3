#pragma once

#include "sdk/cpp/base/LogSink.h"
#include "sdk/cpp/base/Logger.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace orbelletest {

// Collects the stack's log lines at every level, from any thread, while it
// lives; the previous level comes back at the end.
class LogCapture : public tidelink::base::LogSink {
public:
    LogCapture() : savedLevel_(tidelink::base::Logger::instance().getLogLevel()) {
        tidelink::base::Logger::instance().setLogLevel(7);
        tidelink::base::Logger::instance().setSink(this);
    }
    ~LogCapture() override {
        tidelink::base::Logger::instance().setSink(nullptr);
        tidelink::base::Logger::instance().setLogLevel(savedLevel_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void log(int, const char* format, const char*, const char*, int, va_list args) override {
        char line[4096];
        std::vsnprintf(line, sizeof line, format, args);
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    }
    void perf(int, const char*, const char*, const char*, int, va_list) override {}

    // Every line so far, "<time>:<level>:tideplay:<tag>:<text>".
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    int savedLevel_;
};

} // namespace orbelletest
