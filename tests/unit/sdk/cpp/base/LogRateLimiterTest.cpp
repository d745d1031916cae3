/*
 * Drives LogRateLimiter::admit with fixed times counted from a default time_point origin, so
 * windows are checked without real waiting. It then sends 1000 TPLOGD_LIMITED calls from a single
 * call site through a capturing sink, at two log levels.
 */
#include "sdk/cpp/base/LogRateLimiter.h"
#include "sdk/cpp/base/LogSink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using tidelink::base::LogSink;
using tidelink::base::Logger;
using tidelink::base::LogRateLimiter;

namespace {

constexpr char kLogTag[] = "limiter";

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Step {
    int atMs;
    bool write;
    // droppedBefore is the number of lines refused since the last written one, and it is reported
    // on the next written line.
    uint64_t droppedBefore;
};

TEST(LogRateLimiter, WritesAFewLinesPerWindowAndCountsTheRest) {
    struct Case {
        const char* name;
        LogRateLimiter::Limits limits;
        std::vector<Step> steps;
    };
    // With 2 lines per 1000 ms, the lines at 0 and 1 are written and those at 2, 3 and 999 are
    // refused. The line at 1000 opens a new window and reports those 3. A window counts from its
    // first line, so 600 is 500 + 100. A budget of 0 writes nothing and reports nothing.
    const std::vector<Case> cases = {
        {"within the budget", {3, milliseconds(1000)}, {{0, true, 0}, {10, true, 0}, {20, true, 0}}},
        {"over the budget, then a new window reports the drops",
         {2, milliseconds(1000)},
         {{0, true, 0}, {1, true, 0}, {2, false, 0}, {3, false, 0}, {999, false, 0}, {1000, true, 3}, {1001, true, 0}}},
        {"the window starts at the first line, not at zero",
         {1, milliseconds(100)},
         {{500, true, 0}, {550, false, 0}, {599, false, 0}, {600, true, 2}, {650, false, 0}, {5000, true, 1}}},
        {"no line at all", {0, milliseconds(100)}, {{0, false, 0}, {200, false, 0}}},
        {"a clock that goes back starts a new window", {1, milliseconds(100)}, {{500, true, 0}, {510, false, 0},
                                                                                {400, true, 1}}},
    };
    const Clock::time_point origin{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRateLimiter limiter(c.limits);
        for (const Step& step : c.steps) {
            const LogRateLimiter::Verdict verdict = limiter.admit(origin + milliseconds(step.atMs));
            EXPECT_EQ(verdict.write, step.write) << step.atMs;
            EXPECT_EQ(verdict.droppedBefore, step.droppedBefore) << step.atMs;
        }
    }
}

// Not locked, so it suits only the single-threaded test below.
class Lines : public LogSink {
public:
    void log(int, const char* format, const char*, const char*, int, va_list args) override {
        char line[512];
        std::vsnprintf(line, sizeof line, format, args);
        lines.emplace_back(line);
    }
    void perf(int, const char*, const char*, const char*, int, va_list) override {}
    std::vector<std::string> lines;
};

TEST(LogRateLimiter, OneCallSiteWritesItsBudgetAndNothingWhenItsLevelIsOff) {
    Lines sink;
    const int savedLevel = Logger::instance().getLogLevel();
    Logger::instance().setSink(&sink);
    Logger::instance().setLogLevel(6);
    for (int i = 0; i < 1000; ++i) {
        TPLOGD_LIMITED("peer said %d", i);
    }
    EXPECT_TRUE(sink.lines.empty());
    Logger::instance().setLogLevel(7);
    for (int i = 0; i < 1000; ++i) {
        TPLOGD_LIMITED("peer said %d", i);
    }
    Logger::instance().setSink(nullptr);
    Logger::instance().setLogLevel(savedLevel);
    // Exactly the default budget gets through, starting at "peer said 0" of the second loop. So
    // the 1000 calls made at level 6, while debug lines were off, used none of the budget.
    ASSERT_EQ(sink.lines.size(), static_cast<size_t>(LogRateLimiter::Limits().linesPerWindow));
    EXPECT_NE(sink.lines.front().find(":D:tideplay:limiter:peer said 0"), std::string::npos) << sink.lines.front();
}

} // namespace
