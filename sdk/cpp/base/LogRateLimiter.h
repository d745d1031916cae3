#pragma once

// A log line whose text a peer can trigger must not let that peer fill the
// disk: each such call site writes at most a few lines per window, and the
// next line it writes after a drop is preceded by a summary of how many
// were dropped.

#include "sdk/cpp/base/Logger.h"

#include <chrono>
#include <cstdint>
#include <mutex>

namespace tidelink::base {

class LogRateLimiter {
public:
    struct Limits {
        int linesPerWindow = 20;
        std::chrono::milliseconds window{10000};
    };

    struct Verdict {
        bool write = false;
        // Lines dropped since the last one written; a summary is due first.
        uint64_t droppedBefore = 0;
    };

    LogRateLimiter() : LogRateLimiter(Limits()) {}
    explicit LogRateLimiter(const Limits& limits) : limits_(limits) {}

    // The time comes from the caller, so the rule is a plain function of
    // the times it is handed. Safe from any thread.
    Verdict admit(std::chrono::steady_clock::time_point now);

private:
    const Limits limits_;
    std::mutex mutex_;
    bool started_ = false;
    std::chrono::steady_clock::time_point windowStart_;
    int written_ = 0;
    uint64_t dropped_ = 0;
};

} // namespace tidelink::base

// One limiter per call site. The level is tested first: lines that would
// not be written anyway count for nothing.
#define TP_LOG_LIMITED(level, letter, fmt, ...)                                                                 \
    do {                                                                                                        \
        if (::tidelink::base::Logger::instance().enabled(level)) {                                                              \
            static ::tidelink::base::LogRateLimiter tpLogLimiter_;                                                              \
            const ::tidelink::base::LogRateLimiter::Verdict tpLogVerdict_ = tpLogLimiter_.admit(std::chrono::steady_clock::now()); \
            if (tpLogVerdict_.droppedBefore > 0) {                                                              \
                TP_LOG_AT(level, letter, "dropped %llu lines like \"%s\"",                                      \
                          static_cast<unsigned long long>(tpLogVerdict_.droppedBefore), fmt);                  \
            }                                                                                                   \
            if (tpLogVerdict_.write) {                                                                          \
                TP_LOG_AT(level, letter, fmt __VA_OPT__(, ) __VA_ARGS__);                                        \
            }                                                                                                   \
        }                                                                                                       \
    } while (0)

#define TPLOGW_LIMITED(fmt, ...) TP_LOG_LIMITED(::tidelink::base::LOG_LEVEL_WARNING, 'W', fmt __VA_OPT__(, ) __VA_ARGS__)
#define TPLOGI_LIMITED(fmt, ...) TP_LOG_LIMITED(::tidelink::base::LOG_LEVEL_INFO, 'I', fmt __VA_OPT__(, ) __VA_ARGS__)
#define TPLOGD_LIMITED(fmt, ...) TP_LOG_LIMITED(::tidelink::base::LOG_LEVEL_DEBUG, 'D', fmt __VA_OPT__(, ) __VA_ARGS__)
