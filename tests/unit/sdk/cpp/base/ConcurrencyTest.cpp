#include "sdk/cpp/base/Configuration.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/FeatureFlags.h"
#include "sdk/cpp/base/Logger.h"
#include "support/LogCapture.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using tidelink::base::LogSink;

using tidelink::base::Configuration;

namespace {

constexpr char kLogTag[] = "testtag";
constexpr int kRounds = 2000;

using orbelletest::Watchdog;
using tidelink::base::Logger;

void runTogether(std::vector<std::function<void()>> bodies) {
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (auto& body : bodies) {
        threads.emplace_back([&go, &body] {
            while (!go) {
                std::this_thread::yield();
            }
            body();
        });
    }
    go = true;
    for (auto& t : threads) {
        t.join();
    }
}

} // namespace

// Readers see a name's old or new value whole, even while it switches between
// its escaped and plain entries, and the switches never throw under clear().
TEST(ConcurrencyTest, ConfigurationSetGetClear) {
    Watchdog watchdog(std::chrono::seconds(120));
    Configuration& store = Configuration::getInstance();
    std::atomic<int> unexpected{0};
    runTogether({
        [&] {
            for (int i = 0; i < kRounds; ++i) {
                store.set("name", i % 2 ? " padded" : "plain");
                store.set("enable-cloud", "yes");
            }
        },
        [&] {
            for (int i = 0; i < kRounds; ++i) {
                store.clear();
            }
        },
        [&] {
            for (int i = 0; i < kRounds; ++i) {
                try {
                    std::string value = store.get("name");
                    if (value != " padded" && value != "plain") {
                        ++unexpected;
                    }
                } catch (const tidelink::base::NameNotFound&) {
                }
                std::string value = store.getOrDefault("name", "none");
                if (value != " padded" && value != "plain" && value != "none") {
                    ++unexpected;
                }
            }
        },
        [&] {
            for (int i = 0; i < kRounds; ++i) {
                try {
                    tidelink::base::isCloudEnabled();
                    tidelink::base::isCloudAccessConfigured();
                    tidelink::base::isInetEnabled();
                } catch (...) {
                    ++unexpected;
                }
            }
        },
    });
    EXPECT_EQ(unexpected, 0);
    store.clear();
}

TEST(ConcurrencyTest, LoggingWhileLevelsChange) {
    Watchdog watchdog(std::chrono::seconds(120));
    orbelletest::LogCapture sink(orbelletest::LogCapture::Levels::Unchanged);
    Logger& logger = Logger::instance();
    runTogether({
        [&] {
            for (int i = 0; i < kRounds; ++i) {
                TPLOGI("line %d", i);
                TPPERF(kLogTag, "start", "TPInitialize");
            }
        },
        [&] {
            for (int i = 0; i < kRounds; ++i) {
                TPLOGD("line %d", i);
            }
        },
        [&] {
            for (int i = 0; i < kRounds; ++i) {
                logger.setLogLevel(i % 8);
                logger.setPerformanceLogLevel(i % 2);
            }
        },
    });
    logger.setLogLevel(7);
    const size_t before = sink.lines().size();
    TPLOGD("after the churn");
    EXPECT_EQ(sink.lines().size(), before + 1);
    logger.setLogLevel(6);
    logger.setPerformanceLogLevel(1);
}

namespace {

// A sink that writes its own plain members on construction and destruction
// and reads them on every line: ThreadSanitizer reports a line that sees it
// half built or still runs while it is destroyed, and `removed` counts a
// line that reaches it after setSink replaced it.
class FragileSink : public LogSink {
public:
    explicit FragileSink(std::atomic<int>& lines, std::atomic<int>& lateLines)
        : name_("sink"), lines_(lines), lateLines_(lateLines) {}
    ~FragileSink() override { name_.assign("destroyed"); }
    void log(int, const char*, const char*, const char*, int, va_list) override { touch(); }
    void perf(int, const char*, const char*, const char*, int, va_list) override { touch(); }
    std::atomic<bool> removed{false};
    std::atomic<int> calls{0};

private:
    void touch() {
        if (removed || name_ != "sink") {
            ++lateLines_;
        }
        ++lines_;
        ++calls;
    }
    std::string name_;
    std::atomic<int>& lines_;
    std::atomic<int>& lateLines_;
};

} // namespace

// Sinks are built, installed, replaced and destroyed while other threads
// log without pause: no line reaches a sink after setSink replaced it, and
// the setter is never held off by the steady stream of lines.
TEST(ConcurrencyTest, SinksComeAndGoWhileThreadsLog) {
    Watchdog watchdog(std::chrono::seconds(120));
    Logger& logger = Logger::instance();
    logger.setLogLevel(7);
    std::atomic<int> lines{0};
    std::atomic<int> lateLines{0};
    std::atomic<bool> done{false};
    auto logUntilDone = [&] {
        while (!done) {
            TPLOGD("line");
            TPPERF(kLogTag, "start", "TPInitialize");
        }
    };
    runTogether({
        logUntilDone,
        logUntilDone,
        logUntilDone,
        [&] {
            auto current = std::make_unique<FragileSink>(lines, lateLines);
            logger.setSink(current.get());
            for (int i = 0; i < kRounds / 4; ++i) {
                // Replaced while lines are reaching it.
                while (current->calls == 0) {
                    std::this_thread::yield();
                }
                auto next = std::make_unique<FragileSink>(lines, lateLines);
                logger.setSink(next.get());
                current->removed = true;
                current = std::move(next);
            }
            done = true;
            logger.setSink(nullptr);
            current->removed = true;
        },
    });
    EXPECT_EQ(lateLines, 0);
    EXPECT_GE(lines, kRounds / 4);
    logger.setLogLevel(6);
}
