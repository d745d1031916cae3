// What a log call costs: a disabled call with a costly argument against one
// wall-clock read, an enabled line to /dev/null against a bare write(2), and
// an enabled line into a sink against formatting the same line directly.

#include "sdk/cpp/base/LogSink.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/stringex.h"

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>

using tidelink::base::LogSink;

using tidelink::base::hexlify;
using tidelink::base::Logger;

namespace {

// This is the tag field of the line that FormatOneLine formats, matching the bench field in
// BareWrite's line.
constexpr char kLogTag[] = "bench";

// Sends fd 2 to /dev/null for the lifetime of one benchmark.
class StderrToDevNull {
public:
    // dup keeps the original stderr in saved_ so the destructor can put it back. Once dup2 has
    // made fd 2 refer to /dev/null, the extra descriptor is closed.
    StderrToDevNull() : saved_(dup(STDERR_FILENO)) {
        int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(devNull, STDERR_FILENO);
        close(devNull);
    }
    ~StderrToDevNull() {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

// The 256 bytes 0..255 are built and hexlified on every call, so the argument costs work whenever
// it is evaluated.
std::string costlyText() {
    uint8_t bytes[256];
    for (size_t i = 0; i < sizeof bytes; ++i) {
        bytes[i] = static_cast<uint8_t>(i);
    }
    return hexlify(bytes, sizeof bytes);
}

void ClockGettimeRealtime(benchmark::State& state) {
    timespec now{};
    for (auto _ : state) {
        clock_gettime(CLOCK_REALTIME, &now);
        benchmark::DoNotOptimize(now);
    }
}
BENCHMARK(ClockGettimeRealtime);

void DisabledLogCostlyArgument(benchmark::State& state) {
    // The level is 0 for the timed loop and set back to 6 afterwards, the level the enabled
    // benchmarks use.
    Logger::instance().setLogLevel(0);
    for (auto _ : state) {
        TPLOGD("payload %s", costlyText().c_str());
    }
    Logger::instance().setLogLevel(6);
}
BENCHMARK(DisabledLogCostlyArgument);

void BareWrite(benchmark::State& state) {
    StderrToDevNull quiet;
    // This has the shape of a formatted log line, so write(2) moves a comparable number of bytes.
    const std::string line = "1700000000.123456:I:tideplay:bench:connected to 10 services\n";
    for (auto _ : state) {
        benchmark::DoNotOptimize(write(STDERR_FILENO, line.data(), line.size()));
    }
}
BENCHMARK(BareWrite);

void EnabledLineToDevNull(benchmark::State& state) {
    StderrToDevNull quiet;
    Logger::instance().setLogLevel(6);
    // count is a variable rather than a literal in the format call.
    int count = 10;
    for (auto _ : state) {
        TPLOGI("connected to %d services", count);
    }
}
BENCHMARK(EnabledLineToDevNull);

// Formats every line into a buffer, as a capturing sink does.
class FormattingSink : public LogSink {
public:
    void log(int, const char* format, const char*, const char*, int, va_list args) override {
        // thread_local gives each of the four threads its own buffer while they log into the one
        // shared sink.
        thread_local char line[512];
        benchmark::DoNotOptimize(std::vsnprintf(line, sizeof line, format, args));
    }
    // Performance messages are dropped.
    void perf(int, const char*, const char*, const char*, int, va_list) override {}
};

// The format attribute tells the compiler that argument 2 is a printf format checked against the
// arguments from 3 on. The array is taken by reference, so sizeof line is 512.
__attribute__((format(printf, 2, 3))) int formatInto(char (&line)[512], const char* format, ...) {
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return length;
}

void FormatOneLine(benchmark::State& state) {
    char line[512];
    int count = 10;
    for (auto _ : state) {
        timespec now{};
        // The clock is read each iteration to build the seconds.microseconds stamp that leads
        // BareWrite's line.
        clock_gettime(CLOCK_REALTIME, &now);
        benchmark::DoNotOptimize(formatInto(line, "%li.%06li:%c:tideplay:%s:connected to %d services",
                                            static_cast<long>(now.tv_sec), static_cast<long>(now.tv_nsec / 1000),
                                            'I', kLogTag, count));
    }
}
BENCHMARK(FormatOneLine);

// Lines from one thread, and from four at once into the same sink.
void EnabledLineToSink(benchmark::State& state) {
    // One static sink is shared by all threads, and only thread 0 installs and removes it. The
    // benchmark loop's start and end wait for every thread, so the others log only while it is
    // installed.
    static FormattingSink sink;
    if (state.thread_index() == 0) {
        Logger::instance().setSink(&sink);
        Logger::instance().setLogLevel(6);
    }
    int count = 10;
    for (auto _ : state) {
        TPLOGI("connected to %d services", count);
    }
    if (state.thread_index() == 0) {
        Logger::instance().setSink(nullptr);
    }
}
// The two registrations run under the names EnabledLineToSink/threads:1 and
// EnabledLineToSink/threads:4, which printPairs looks up.
BENCHMARK(EnabledLineToSink)->Threads(1)->Threads(4);

// Prints the usual table, then each figure beside its anchor.
class AnchorReporter : public benchmark::ConsoleReporter {
public:
    // Each run's adjusted real time is recorded by name. It is in nanoseconds here, because no
    // benchmark in this file sets a Unit.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            nanoseconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    // This must run after RunSpecifiedBenchmarks, once every run has been recorded.
    void printPairs() {
        std::printf("\n%-34s %10s   %-24s %10s\n", "measured", "ns", "anchor", "ns");
        printPair("DisabledLogCostlyArgument", "ClockGettimeRealtime");
        printPair("EnabledLineToDevNull", "BareWrite");
        printPair("EnabledLineToSink/threads:1", "FormatOneLine");
        printPair("EnabledLineToSink/threads:4", "FormatOneLine");
    }

private:
    void printPair(const std::string& measured, const std::string& anchor) {
        // A pair is skipped when either name is missing, for example when --benchmark_filter left
        // it out.
        if (nanoseconds_.count(measured) && nanoseconds_.count(anchor)) {
            std::printf("%-34s %10.1f   %-24s %10.1f\n", measured.c_str(), nanoseconds_[measured], anchor.c_str(),
                        nanoseconds_[anchor]);
        }
    }
    std::map<std::string, double> nanoseconds_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // After Initialize has taken its own flags, any leftover argument is reported and the program
    // exits with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    AnchorReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printPairs();
    benchmark::Shutdown();
    return 0;
}
