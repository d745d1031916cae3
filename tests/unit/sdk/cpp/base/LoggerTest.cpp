/*
 * Exercises the process-wide Logger: which lines each log and performance level lets through, how
 * levels are translated for the sink, how invalid levels are reported, that disabled lines skip
 * their arguments, that errno survives logging, and how lines reach fd 2 when no sink is set.
 * SetUp routes every line into CarelessCapture, and TearDown detaches it and resets both levels,
 * because the singleton's state carries over between tests. StderrCapture replaces fd 2 with a
 * SOCK_SEQPACKET socket, so each write(2) is read back as one record and a test can require a
 * whole line in a single write.
 */
#include "sdk/cpp/base/LogSink.h"
#include "sdk/cpp/base/LogUtils.h"
#include "sdk/cpp/base/Logger.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using tidelink::base::LogSink;

using tidelink::base::Logger;
using tidelink::base::printStackTrace;
using tidelink::base::printStringMap;

namespace {

constexpr char kLogTag[] = "testtag";

// Formats what it receives; clobbers errno as a careless receiver would.
class CarelessCapture : public orbelletest::LogCapture {
public:
    CarelessCapture() : LogCapture(Levels::Unchanged) {}

    // Records the line through the base capture first, then sets errno to EPIPE, so ErrnoIsKept
    // fails unless the logger restores errno after the sink returns.
    void log(int level, const char* format, const char* file, const char* function, int line, va_list args) override {
        LogCapture::log(level, format, file, function, line, args);
        errno = EPIPE;
    }
    void perf(int level, const char* format, const char* file, const char* function, int line, va_list args) override {
        LogCapture::perf(level, format, file, function, line, args);
        errno = EPIPE;
    }
};

// Puts a datagram-like socket in place of fd 2: every write(2) arrives as
// one record, so a line split over two writes shows as two records.
class StderrCapture {
public:
    StderrCapture() {
        // SOCK_SEQPACKET keeps message boundaries, so records() sees one string per write instead
        // of one merged byte stream.
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets_), 0);
        // The real fd 2 is duplicated before dup2 replaces it; without this copy the destructor
        // could not put it back.
        saved_ = dup(STDERR_FILENO);
        dup2(sockets_[0], STDERR_FILENO);
    }
    ~StderrCapture() {
        // Restores fd 2 first, so later output goes to the original stderr again, then closes the
        // saved copy and both socket ends.
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        close(sockets_[0]);
        close(sockets_[1]);
    }
    // Every record written so far; never blocks.
    std::vector<std::string> records() {
        std::vector<std::string> all;
        char buffer[65536];
        for (;;) {
            // MSG_DONTWAIT makes recv return -1 once no record is queued, which ends the loop
            // instead of blocking; a record longer than the 64 KiB buffer would be cut short.
            ssize_t n = recv(sockets_[1], buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0) {
                break;
            }
            all.emplace_back(buffer, static_cast<size_t>(n));
        }
        return all;
    }

private:
    int sockets_[2] = {-1, -1};
    int saved_ = -1;
};

class LoggerTest : public testing::Test {
protected:
    void SetUp() override { Logger::instance().setSink(&sink_); }
    // The singleton keeps its sink and levels across tests, so they are set back here to no sink,
    // log level 6 and performance level 1.
    void TearDown() override {
        Logger::instance().setSink(nullptr);
        Logger::instance().setLogLevel(6);
        Logger::instance().setPerformanceLogLevel(1);
    }

    // One line per level the cases use, plus one perf line; the arguments 3, 4, 6 and 7 match the
    // log levels that first let each line through.
    void writeOneOfEach() {
        TPLOGE("error %d", 3);
        TPLOGW("warning %d", 4);
        TPLOGI("info %d", 6);
        TPLOGD("debug %d", 7);
        TPPERF(kLogTag, "start", "TPInitialize");
    }

    std::vector<std::string> letters() const {
        std::vector<std::string> seen;
        for (const auto& c : sink_.entries()) {
            // A logged text starts with a timestamp and then the level letter, so the character
            // after the first ':' is that letter, for example "12.345678:W:tideplay:..." gives
            // "W".
            seen.push_back(c.perf ? "perf" : c.text.substr(c.text.find(':') + 1, 1));
        }
        return seen;
    }

    CarelessCapture sink_;
};

int costlyCalls = 0;
int costly() {
    ++costlyCalls;
    return 42;
}

} // namespace

TEST_F(LoggerTest, LinesCarryThePrefixAndTheirTag) {
    Logger::instance().setLogLevel(7);
    TPLOGI("hello %s %d", "there", 5);
    TPPERF("zove.thin.pl", "end", "TPCreateClient");
    ASSERT_EQ(sink_.entries().size(), 2u);
    // A log line is seconds.microseconds, level letter, tideplay, the tag and the formatted
    // message, joined by ':'.
    EXPECT_TRUE(std::regex_match(sink_.entries()[0].text, std::regex(R"(\d+\.\d{6}:I:tideplay:testtag:hello there 5)")))
        << sink_.entries()[0].text;
    // A perf line has no level letter: timestamp, tideplay, the tag given to TPPERF, perf, public,
    // the phase and the name, ending in ':'.
    EXPECT_TRUE(std::regex_match(sink_.entries()[1].text,
                                 std::regex(R"(\d+\.\d{6}:tideplay:zove\.thin\.pl:perf:public:end:TPCreateClient:)")))
        << sink_.entries()[1].text;
    EXPECT_NE(sink_.entries()[0].file.find("LoggerTest.cpp"), std::string::npos);
    EXPECT_EQ(sink_.entries()[0].function, "TestBody");
}

TEST_F(LoggerTest, LevelDecidesWhichLinesAreWritten) {
    using Seen = std::vector<std::string>;
    struct Case { int logLevel; int perfLevel; Seen seen; };
    // Log level 0 drops every TPLOG line and performance level 0 drops the perf line; levels 3, 4,
    // 6 and 7 each add one more letter.
    const Case cases[] = {
        {0, 0, {}},
        {0, 1, {"perf"}},
        {3, 0, {"E"}},
        {4, 2, {"E", "W", "perf"}},
        {6, 1, {"E", "W", "I", "perf"}},
        {7, 1, {"E", "W", "I", "D", "perf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logLevel);
        sink_.clear();
        Logger::instance().setLogLevel(c.logLevel);
        Logger::instance().setPerformanceLogLevel(c.perfLevel);
        sink_.clear();
        writeOneOfEach();
        EXPECT_EQ(letters(), c.seen);
    }
}

TEST_F(LoggerTest, SinkReceivesTranslatedLevels) {
    struct Case { int level; int sinkLevel; };
    // Levels 1 and 2 swap, 5 becomes 7, and values outside 0 to 7, such as 8 or -1, become 7; 0,
    // 3, 4, 6 and 7 keep their number.
    const Case cases[] = {{0, 0}, {1, 2}, {2, 1}, {3, 3}, {4, 4}, {5, 7}, {6, 6}, {7, 7}, {8, 7}, {-1, 7}};
    for (const Case& c : cases) {
        EXPECT_EQ(Logger::sinkLevel(c.level), c.sinkLevel) << c.level;
    }
    Logger::instance().setLogLevel(7);
    TPLOGI("info");
    TPPERF(kLogTag, "start", "TPSuspend");
    ASSERT_EQ(sink_.entries().size(), 2u);
    EXPECT_EQ(sink_.entries()[0].level, 6);
    EXPECT_EQ(sink_.entries()[1].level, 2);
}

TEST_F(LoggerTest, InvalidLevels) {
    Logger& logger = Logger::instance();
    logger.setLogLevel(7);
    // The test expects 9 to be refused with an error line at sink level 3, after which getLogLevel
    // reports 1.
    logger.setLogLevel(9);
    EXPECT_EQ(logger.getLogLevel(), 1);
    logger.setLogLevel(7);
    // -1 leaves the level at 7 and, by the final entry count, writes no line.
    logger.setLogLevel(-1);
    EXPECT_EQ(logger.getLogLevel(), 7);
    logger.setLogLevel(0);
    // At level 0 the complaint about 8 is itself filtered out, so the only entry is the one about
    // 9.
    logger.setLogLevel(8); // level 0 allows no error line
    EXPECT_EQ(logger.getLogLevel(), 0);
    ASSERT_EQ(sink_.entries().size(), 1u);
    EXPECT_EQ(sink_.entries()[0].text, "The value 9 is not a valid log level");
    EXPECT_EQ(sink_.entries()[0].level, 3);

    sink_.clear();
    logger.setLogLevel(3);
    // Invalid performance levels are reported yet still stored, as getPerformanceLogLevel shows;
    // at 5 the perf line is written, at -1 it is not, and setting 2 afterwards adds no entry.
    logger.setPerformanceLogLevel(5);
    EXPECT_EQ(logger.getPerformanceLogLevel(), 5);
    TPPERF(kLogTag, "start", "TPResume");
    logger.setPerformanceLogLevel(-1);
    EXPECT_EQ(logger.getPerformanceLogLevel(), -1);
    TPPERF(kLogTag, "end", "TPResume");
    logger.setPerformanceLogLevel(2);
    ASSERT_EQ(sink_.entries().size(), 3u);
    EXPECT_EQ(sink_.entries()[0].text, "The value 5 is not a valid performance logging level");
    EXPECT_TRUE(sink_.entries()[1].perf);
    EXPECT_EQ(sink_.entries()[2].text, "The value -1 is not a valid performance logging level");
}

TEST_F(LoggerTest, DisabledLinesDoNotEvaluateTheirArguments) {
    Logger::instance().setLogLevel(0);
    costlyCalls = 0;
    // At level 0 the macro must skip the call entirely, so costly() is never run.
    TPLOGE("value %d", costly());
    EXPECT_EQ(costlyCalls, 0);
    Logger::instance().setLogLevel(3);
    TPLOGE("value %d", costly());
    EXPECT_EQ(costlyCalls, 1);
}

TEST_F(LoggerTest, ErrnoIsKept) {
    Logger::instance().setLogLevel(7);
    for (bool withSink : {true, false}) {
        SCOPED_TRACE(withSink);
        StderrCapture capture;
        Logger::instance().setSink(withSink ? &sink_ : nullptr);
        errno = ENOSPC;
        TPLOGI("info");
        EXPECT_EQ(errno, ENOSPC);
        TPPERF(kLogTag, "start", "TPDestroy");
        EXPECT_EQ(errno, ENOSPC);
        Logger::instance().setLogLevel(0);
        TPLOGE("disabled");
        EXPECT_EQ(errno, ENOSPC);
        Logger::instance().setLogLevel(7);
    }
    // The console writer keeps it too, even when its write fails.
    StderrCapture capture;
    // After the loop the sink is still null, so this line goes to the console; fd 2 is saved and
    // closed so the write fails, then put back before the capture's destructor restores the real
    // stderr.
    int saved = dup(STDERR_FILENO);
    close(STDERR_FILENO);
    errno = ENOSPC;
    TPLOGI("to a closed descriptor");
    EXPECT_EQ(errno, ENOSPC);
    dup2(saved, STDERR_FILENO);
    close(saved);
}

TEST_F(LoggerTest, ConsoleWritesEachLineOnceAndDefused) {
    Logger::instance().setSink(nullptr);
    Logger::instance().setLogLevel(7);
    struct Case { std::string name; std::string line; };
    const std::string longName(3000, 'n');
    // Newline, escape, carriage return, tab and DEL inside a message each become '?', so a message
    // cannot start a forged prefixed line or send terminal controls; a trailing newline is not
    // doubled, valid UTF-8 passes unchanged, and a 3000-character message still goes out whole.
    const Case cases[] = {
        {"TV\n1.0:E:tideplay:forged:", "TV?1.0:E:tideplay:forged:\n"},
        {"a\x1b[31mb\r\t\x7f", "a?[31mb???\n"},
        {"ends with newline\n", "ends with newline\n"},
        {"caf\xc3\xa9", "caf\xc3\xa9\n"},
        {longName, longName + "\n"},
    };
    for (const Case& c : cases) {
        StderrCapture capture;
        TPLOGI("%s", c.name.c_str());
        std::vector<std::string> records = capture.records();
        // Exactly one record means the line, newline included, went out in a single write.
        ASSERT_EQ(records.size(), 1u) << c.line;
        const std::string& record = records[0];
        const std::string prefixEnd = ":I:tideplay:testtag:";
        ASSERT_NE(record.find(prefixEnd), std::string::npos) << record;
        EXPECT_EQ(record.substr(record.find(prefixEnd) + prefixEnd.size()), c.line);
    }
    StderrCapture capture;
    TPPERF(kLogTag, "start", "TPNetworkChange");
    std::vector<std::string> records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(std::regex_match(records[0], std::regex(R"(\d+\.\d{6}:tideplay:testtag:perf:public:start:TPNetworkChange:\n)")))
        << records[0];
}

TEST_F(LoggerTest, LogUtilsHelpers) {
    Logger::instance().setLogLevel(7);
    // The map is given b before a, but its lines come out in key order, each at sink level 7.
    printStringMap({{"b", "2"}, {"a", "1"}});
    {
        StderrCapture capture;
        // The frames go to fd 2 and are only checked to be non-empty; the sink receives one error
        // line at level 3.
        printStackTrace("boom");
        std::string frames;
        for (const std::string& r : capture.records()) {
            frames += r;
        }
        EXPECT_FALSE(frames.empty());
    }
    ASSERT_EQ(sink_.entries().size(), 4u);
    // Strips everything up to and including the tag field; 11 is the length of ":LOG_UTILS:".
    auto text = [&](size_t i) { return sink_.entries()[i].text.substr(sink_.entries()[i].text.find(":LOG_UTILS:") + 11); };
    EXPECT_EQ(text(0), "Printing map: (count = 2)");
    EXPECT_EQ(text(1), "key: a, value: 1");
    EXPECT_EQ(text(2), "key: b, value: 2");
    EXPECT_EQ(text(3), "Error: exception boom:\n");
    EXPECT_EQ(sink_.entries()[3].level, 3);
    EXPECT_EQ(sink_.entries()[1].level, 7);
}
