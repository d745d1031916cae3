/*
 * Tests the tpctl command-line parser, its bool and integer parsers, and the JSON line writer. A
 * step can be written as one word "@ms operation args" or as "@ms" followed by separate words.
 * Steps are sorted by time, and steps with equal times keep their order. Each command accepts only
 * its own options and operations, and every bad command line must throw UsageError.
 */
#include "tools/JsonLine.h"
#include "tools/TpctlSteps.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

using tpctl::parseCommandLine;

TEST(TpctlStepsTest, StepsInEitherFormInTimeOrder) {
    const auto options = parseCommandLine({"run", "--uuid", "TV-1", "--seconds", "2.5", "--log-level", "7",
                                           "@500 play", "@0", "setMediaSource", "http://h/a b", "{\"t\": 1}", "true",
                                           "false", "@500 seekToPosition 10 1"});
    EXPECT_EQ("TV-1", options.uuid);
    // 2.5 is exactly representable as a double, so the exact comparison is sound.
    EXPECT_EQ(2.5, options.seconds);
    EXPECT_EQ(7, options.logLevel);
    ASSERT_EQ(3u, options.steps.size());
    EXPECT_EQ("setMediaSource", options.steps[0].operation);
    EXPECT_EQ((std::vector<std::string>{"http://h/a b", "{\"t\": 1}", "true", "false"}), options.steps[0].args);
    // Equal times keep the command line's order.
    EXPECT_EQ("play", options.steps[1].operation);
    EXPECT_EQ("seekToPosition", options.steps[2].operation);
    // The one-word "@500 seekToPosition 10 1" step gets its time from its own prefix.
    EXPECT_EQ(500, options.steps[2].atMs);
}

// Install steps at 900, 100, 500 and 1200 sort into getInstalledPackageVersion,
// installByProductId, close, resume. The last check shows that players is false without --players.
TEST(TpctlStepsTest, InstallTakesItsOwnOperations) {
    const auto options = parseCommandLine({"install", "--uuid", "TV-2", "--seconds", "3", "--players",
                                           "@900 close", "@100", "getInstalledPackageVersion", "tv.razu.browser",
                                           "@500 installByProductId B00GAMES01", "@1200 resume"});
    EXPECT_EQ("install", options.command);
    EXPECT_EQ("TV-2", options.uuid);
    EXPECT_TRUE(options.players);
    ASSERT_EQ(4u, options.steps.size());
    EXPECT_EQ("getInstalledPackageVersion", options.steps[0].operation);
    EXPECT_EQ((std::vector<std::string>{"tv.razu.browser"}), options.steps[0].args);
    EXPECT_EQ("installByProductId", options.steps[1].operation);
    EXPECT_EQ("close", options.steps[2].operation);
    EXPECT_EQ("resume", options.steps[3].operation);
    EXPECT_FALSE(parseCommandLine({"install", "--uuid", "TV-2", "@0 close"}).players);
}

TEST(TpctlStepsTest, BadCommandLinesAreRefusedBeforeAnythingRuns) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"play"},
        {"run", "--seconds", "1", "@0 play"},                    // no uuid
        {"run", "--uuid", "U", "@0 nosuch"},                     // unknown operation
        {"run", "--uuid", "U", "@0 setVolume"},                  // missing argument
        {"run", "--uuid", "U", "@0 play now"},                   // extra argument
        {"run", "--uuid", "U", "@-5 play"},                      // negative time
        {"run", "--uuid", "U", "@x play"},                       // time not a number
        {"run", "--uuid", "U", "@0"},                            // no operation
        {"discover", "--seconds", "0"},                          // nothing to wait for
        {"discover", "--seconds", "nan"},
        {"discover", "--log-level", "9"},
        {"discover", "--uuid", "U"},                             // run's option
        {"discover", "@0 play"},                                 // run's steps
        {"discover", "--seconds"},                               // no value
        {"install", "--seconds", "1", "@0 close"},               // no uuid
        {"install", "--uuid", "U", "@0 play"},                   // run's operation
        {"install", "--uuid", "U", "@0 getInstalledPackageVersion"},  // missing argument
        {"install", "--uuid", "U", "@0 installByProductId a b"}, // extra argument
        {"run", "--uuid", "U", "@0 installByProductId P"},       // install's operation
        {"run", "--uuid", "U", "--players", "@0 play"},          // install's option
        {"discover", "--players"},
    };
    // Each case is joined with spaces into the trace, so a failure names the command line that was
    // accepted.
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& a : args) {
            joined += a + " ";
        }
        SCOPED_TRACE(joined);
        EXPECT_THROW(parseCommandLine(args), tpctl::UsageError);
    }
    // parseBool refuses words other than true and false, such as "yes", and parseInteger refuses a
    // number with a trailing unit.
    EXPECT_THROW(tpctl::parseBool("yes"), tpctl::UsageError);
    EXPECT_THROW(tpctl::parseInteger("12ms"), tpctl::UsageError);
}

TEST(TpctlStepsTest, JsonLinesEscapeTextAndIgnoreTheLocale) {
    // A locale with a decimal comma must not reach the numbers.
    const char* previous = std::setlocale(LC_ALL, "de_DE.UTF-8");
    const std::string line = tpctl::JsonLine()
                                 .add("name", std::string("a\"b\\c\nd\x01"))
                                 .add("volume", 0.25)
                                 .add("position", int64_t{-3})
                                 .add("ok", true)
                                 .text();
    // The locale is set back to "C", and only when the switch succeeded.
    if (previous != nullptr) {
        std::setlocale(LC_ALL, "C");
    }
    EXPECT_EQ("{\"name\": \"a\\\"b\\\\c\\nd\\u0001\", \"volume\": 0.25, \"position\": -3, \"ok\": true}", line);
}

} // namespace
