// Positions and durations as a TV may report them, and as they are shown.

#include "app/base/MediaTimes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace orbelle::app {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// 2^63-1 ms, the most a TV's 64-bit milliseconds say.
constexpr double kMostMs = static_cast<double>(std::numeric_limits<std::int64_t>::max()) / 1000;

// Negative and NaN durations become -1, and zero stays zero. Anything above 359999 seconds,
// including 359999.5, infinity and the largest 64-bit millisecond count in seconds, caps at
// 359999.
TEST(MediaTimes, DurationsStayWithinTheLongestMedia) {
    const std::pair<double, double> cases[] = {
        {120, 120},          {0, 0},     {-1, -1},           {-5, -1}, {kNaN, -1}, {359999, 359999},
        {359999.5, 359999}, {kMostMs, 359999}, {kInfinity, 359999},
    };
    for (const auto& [reported, shown] : cases)
        EXPECT_EQ(shownDuration(reported), shown) << reported;
}

// Negative or NaN positions give 0, and a position past a positive duration shows that duration.
// With a duration of -1, 0 or beyond the cap, and for an infinite position with a NaN duration,
// only the 359999 cap applies.
TEST(MediaTimes, PositionsStayWithinTheDurationOrTheLongestMedia) {
    struct Case {
        double position;
        double duration;
        double shown;
    };
    const Case cases[] = {
        {30, 120, 30},           {500, 120, 120},         {-1, 120, 0},      {kNaN, 120, 0},
        {kMostMs, 120, 120},     {30, kMostMs, 30},       {kMostMs, kMostMs, 359999},
        {500, -1, 500},          {kMostMs, -1, 359999},   {kMostMs, 0, 359999}, {kInfinity, kNaN, 359999},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shownPosition(c.position, c.duration), c.shown) << c.position << " of " << c.duration;
}

} // namespace
} // namespace orbelle::app
