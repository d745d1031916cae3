/*
 * Runs the process-wide Configuration and Logger instances from several threads released at the
 * same moment, and checks that readers only ever see whole values and that logging keeps working
 * while levels change. runTogether starts one thread per body, holds them all on an atomic flag,
 * and joins them. CountingSink counts what the logger hands it. Each test clears or resets the
 * shared instances at its end, because later tests in the same process use them too.
 */
#include "sdk/cpp/base/Configuration.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/FeatureFlags.h"
#include "sdk/cpp/base/LogSink.h"
#include "sdk/cpp/base/Logger.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using tidelink::base::Configuration;

namespace {

constexpr char kLogTag[] = "testtag";
constexpr int kRounds = 2000;

using orbelletest::Watchdog;
using tidelink::base::Logger;

// Every thread spins on go until all threads exist, so the bodies start together rather than one
// after another; returns only after every body has finished.
void runTogether(std::vector<std::function<void()>> bodies) {
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (auto& body : bodies) {
        // The lambda keeps a reference to its element of bodies. That element stays valid because
        // bodies is not changed after this loop and lives until every join returns.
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

// Both counters are atomic because the logging threads call log and perf at the same time.
class CountingSink : public tidelink::base::LogSink {
public:
    void log(int, const char*, const char*, const char*, int, va_list) override { ++lines; }
    void perf(int, const char*, const char*, const char*, int, va_list) override { ++perfLines; }
    std::atomic<int> lines{0};
    std::atomic<int> perfLines{0};
};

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
                // Odd i writes " padded" and even i writes "plain", so the value changes every
                // round.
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
                // NameNotFound is expected whenever clear() ran between the set and this get; only
                // a value other than the two written counts as unexpected.
                try {
                    std::string value = store.get("name");
                    if (value != " padded" && value != "plain") {
                        ++unexpected;
                    }
                } catch (const tidelink::base::NameNotFound&) {
                }
                // "none" comes back once clear() has removed the name.
                std::string value = store.getOrDefault("name", "none");
                if (value != " padded" && value != "plain" && value != "none") {
                    ++unexpected;
                }
            }
        },
        [&] {
            for (int i = 0; i < kRounds; ++i) {
                try {
                    // Any exception from these queries, of any type, counts as unexpected.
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
    // Leaves the shared store empty for later tests.
    store.clear();
}

TEST(ConcurrencyTest, LoggingWhileLevelsChange) {
    Watchdog watchdog(std::chrono::seconds(120));
    CountingSink sink;
    Logger& logger = Logger::instance();
    logger.setSink(&sink);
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
                // Cycles the log level through 0..7 and the performance level between 0 and 1.
                logger.setLogLevel(i % 8);
                logger.setPerformanceLogLevel(i % 2);
            }
        },
    });
    // At level 7 the debug line must reach the sink exactly once, which shows the churn left the
    // logger working with this sink still set.
    logger.setLogLevel(7);
    const int before = sink.lines;
    TPLOGD("after the churn");
    EXPECT_EQ(sink.lines, before + 1);
    // Detaches the sink before it is destroyed at the end of the test, since the logger instance
    // outlives it.
    logger.setSink(nullptr);
    logger.setLogLevel(6);
    logger.setPerformanceLogLevel(1);
}
