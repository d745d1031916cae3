// Where the web server ends a request head, as the HTTP library's parser
// ends it, and the Range lines it takes out before the library sees them.

#include "streaming/ReceivedHead.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using orbelle::streaming::ReceivedHead;

TEST(ReceivedHeadTest, AHeadEndsAtTheFirstLineThatIsOnlyCrlf) {
    const struct {
        std::string received;
        std::optional<size_t> length;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: tv\r\n\r\n", 28},
        {"GET / HTTP/1.1\r\n\r\n", 18},
        // What follows is the next request's, or content.
        {"GET / HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n", 18},
        {"GET / HTTP/1.1\r\nHost: tv\r\n\r", std::nullopt},
        {"GET / HTTP/1.1\r\nHost: tv\r\n", std::nullopt},
        {"GET / HTTP/1.1\r\nHo", std::nullopt},
        {"GET / HTT", std::nullopt},
        {"", std::nullopt},
        // The library skips a line ending in a bare LF: no end.
        {"GET / HTTP/1.1\nHost: tv\n\n", std::nullopt},
        {"GET / HTTP/1.1\nHost: tv\n\r\n", 26},
        // The first line is the request line, whatever it holds.
        {"\r\n\r\n", 4},
        {"\r\nGET / HTTP/1.1\r\n\r\n", 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.received);
        EXPECT_EQ(c.length, ReceivedHead().lengthIn(c.received));
        // The same bytes coming one at a time end the head at the same
        // place, and not before.
        ReceivedHead trickled;
        std::optional<size_t> found;
        for (size_t size = 1; size <= c.received.size() && !found; ++size) {
            found = trickled.lengthIn(std::string_view(c.received).substr(0, size));
            EXPECT_TRUE(!found || *found == size);
        }
        EXPECT_EQ(c.length, found);
    }
}

TEST(ReceivedHeadTest, RangeLinesAreTakenOutWithTheirValues) {
    const struct {
        std::string head;
        std::string rest;
        std::vector<std::string> values;
    } cases[] = {
        {"GET /a HTTP/1.1\r\nHost: tv\r\nRange: bytes=0-1\r\n\r\n", "GET /a HTTP/1.1\r\nHost: tv\r\n\r\n", {"bytes=0-1"}},
        {"GET /a HTTP/1.1\r\nrange:items=0-1 \t\r\nRANGE:  bytes=5-\r\nAccept: */*\r\n\r\n",
         "GET /a HTTP/1.1\r\nAccept: */*\r\n\r\n",
         {"items=0-1", "bytes=5-"}},
        {"GET /a HTTP/1.1\r\nRange:\r\n\r\n", "GET /a HTTP/1.1\r\n\r\n", {""}},
        // Only a field named Range: not a longer name, not one with a space
        // before its colon, not the request line.
        {"GET /a HTTP/1.1\r\nRanges: x\r\nRange : y\r\nIf-Range: z\r\n\r\n",
         "GET /a HTTP/1.1\r\nRanges: x\r\nRange : y\r\nIf-Range: z\r\n\r\n",
         {}},
        {"Range: x\r\n\r\n", "Range: x\r\n\r\n", {}},
        {"GET /a HTTP/1.1\nRange: bytes=0-1\n\r\n", "GET /a HTTP/1.1\n\r\n", {"bytes=0-1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        const ReceivedHead::Split split = ReceivedHead::splitOff(c.head, "Range");
        EXPECT_EQ(c.rest, split.rest);
        EXPECT_EQ(c.values, split.values);
    }
}

} // namespace
