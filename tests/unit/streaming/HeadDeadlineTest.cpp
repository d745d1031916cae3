// When the web server gives up on a request head: one deadline for the
// whole head, however its bytes trickle in.

#include "streaming/HeadDeadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>

namespace {

using orbelle::streaming::HeadDeadline;
using namespace std::chrono_literals;
using Clock = HeadDeadline::Clock;

const Clock::time_point kStart = Clock::time_point() + 1000h;

TEST(HeadDeadlineTest, AWholeHeadHasOneDeadline) {
    const struct {
        const char* name;
        bool first;
        // When its first byte came, from kStart; none for none yet.
        std::chrono::milliseconds firstByte;
        std::chrono::milliseconds due;
    } cases[] = {
        // A connection's first head counts from when a worker takes it up,
        // bytes or not.
        {"first head, no byte yet", true, -1ms, 5000ms},
        {"first head, its first byte late", true, 4000ms, 5000ms},
        // A kept-alive connection may idle, then its head counts from its
        // first byte.
        {"next head, idle", false, -1ms, 2000ms},
        {"next head, first byte at once", false, 0ms, 5000ms},
        {"next head, first byte late", false, 1500ms, 6500ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeadDeadline deadline =
            c.first ? HeadDeadline::forFirstHead(kStart, 5000ms) : HeadDeadline::forNextHead(kStart, 2000ms, 5000ms);
        if (c.firstByte >= 0ms) {
            deadline.firstByteAt(kStart + c.firstByte);
            // Later bytes move nothing.
            deadline.firstByteAt(kStart + c.firstByte + 1000ms);
        }
        EXPECT_EQ(kStart + c.due, deadline.due());
    }
}

TEST(HeadDeadlineTest, WaitsAreRoundedUpAndEndAtTheDeadline) {
    const struct {
        Clock::duration left;
        int ms;
    } cases[] = {
        {5000ms, 5000},
        {1ns, 1},
        {999us, 1},
        {1001us, 2},
        {0ns, 0},
        {-1ms, 0},
        {-1000h, 0},
        {1000h, INT_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::nanoseconds>(c.left).count());
        EXPECT_EQ(c.ms, HeadDeadline::msUntil(kStart, kStart + c.left));
    }
    const HeadDeadline deadline = HeadDeadline::forFirstHead(kStart, 300ms);
    EXPECT_EQ(300, deadline.waitMs(kStart));
    EXPECT_EQ(0, deadline.waitMs(kStart + 300ms));
}

} // namespace
