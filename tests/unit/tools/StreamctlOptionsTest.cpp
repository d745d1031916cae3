/*
 * Tests the streamctl option parser. One serve command line mixes the space-separated form with
 * the `--name=value` form, and repeated --hand-out and --favour values are collected in order.
 * Each bad command line must produce no options and a non-empty error.
 */
#include "tools/StreamctlOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace streamctl {
namespace {

TEST(StreamctlOptions, ParsesServe) {
    auto parsed = parseStreamctlOptions({"serve", "--user-agent", "UA 1", "--referer=https://page/", "--lan-address",
                                         "10.78.0.1", "--hand-out", "http://a/1", "--hand-out", "http://b/2",
                                         "--favour", "10.77.0.2"});
    ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
    EXPECT_EQ(parsed.options->userAgent, "UA 1");
    EXPECT_EQ(parsed.options->referer, "https://page/");
    EXPECT_EQ(parsed.options->lanAddress, "10.78.0.1");
    EXPECT_EQ(parsed.options->handOuts, (std::vector<std::string>{"http://a/1", "http://b/2"}));
    EXPECT_EQ(parsed.options->favoured, (std::vector<std::string>{"10.77.0.2"}));
}

// The cases cover no arguments, an unknown command, a flag with no value, an unknown flag and a
// stray positional word.
TEST(StreamctlOptions, RefusesBadCommandLines) {
    const std::vector<std::vector<std::string>> cases = {
        {}, {"play"}, {"serve", "--hand-out"}, {"serve", "--unknown", "x"}, {"serve", "stray"},
    };
    for (const auto& arguments : cases) {
        auto parsed = parseStreamctlOptions(arguments);
        EXPECT_FALSE(parsed.options.has_value());
        EXPECT_FALSE(parsed.error.empty());
    }
}

} // namespace
} // namespace streamctl
