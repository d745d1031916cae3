/*
 * Tests for ProxyHeadParser, which is fed a request head one line at a time and reports a Step
 * after each line, along with the target it derives and the Range value it keeps. Each table case
 * lists its lines with their line endings. Every line but the last must give ReadMore, and the
 * last line's step is compared with the case's expected step. The cases cover the /dlnaproxy and
 * /dlnaproxys prefixes that become http and https origin URLs, relative targets, matching of the
 * Range header, and request lines or headers that make the parser close.
 */
#include "streaming/ProxyHeadParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbelle::streaming {
namespace {

using Step = ProxyHeadParser::Step;

// One table row: the lines are fed in order, and name becomes the generated test's name.
struct HeadCase {
    const char* name;
    std::vector<std::string> lines;
    Step last;                 // the step of the last line
    // A null target only fails a run that ends in Complete with a non-empty target; it does not
    // require the parser to report no target.
    const char* target;        // nullptr: none
    // Expected parser.range(). It stays empty when no header named exactly Range carries a value,
    // as with If-Range or a bare "Range:".
    const char* range;
};

class HeadParserTable : public testing::TestWithParam<HeadCase> {};

TEST_P(HeadParserTable, FeedsLinesToTheExpectedStep) {
    const HeadCase& c = GetParam();
    ProxyHeadParser parser;
    Step step = Step::ReadMore;
    // ASSERT stops the test at the first early step that is not ReadMore, so the step checked
    // after the loop is always the last line's.
    for (size_t i = 0; i < c.lines.size(); ++i) {
        step = parser.feed(c.lines[i]);
        if (i + 1 < c.lines.size()) {
            ASSERT_EQ(step, Step::ReadMore) << "line " << i;
        }
    }
    EXPECT_EQ(step, c.last);
    if (c.target) {
        ASSERT_TRUE(parser.target().has_value());
        EXPECT_EQ(*parser.target(), c.target);
    } else {
        EXPECT_FALSE(parser.target().has_value() && !parser.target()->empty() && step == Step::Complete);
    }
    // The name matches in any case, and trailing blanks are trimmed: "rAnGe:bytes=5-9  " gives
    // "bytes=5-9".
    EXPECT_EQ(parser.range(), c.range);
}

const HeadCase kHeadCases[] = {
    {"HttpsPrefix", {"GET /dlnaproxys/origin/path/x.m3u8?a=1 HTTP/1.1\r\n", "\r\n"}, Step::Complete,
     "https://origin/path/x.m3u8?a=1", ""},
    {"HttpPrefixAndRange", {"GET /dlnaproxy/origin/a.mp4 HTTP/1.0\r\n", "Range: bytes=0-\r\n", "\r\n"}, Step::Complete,
     "http://origin/a.mp4", "bytes=0-"},
    {"RangeNameInAnyCase", {"GET /dlnaproxy/o/a HTTP/1.1\r\n", "rAnGe:bytes=5-9  \r\n", "\r\n"}, Step::Complete,
     "http://o/a", "bytes=5-9"},
    {"OnlyALeadingPrefixIsReplaced", {"GET /dlnaproxy/o/dlnaproxy/x HTTP/1.1\r\n", "\r\n"}, Step::Complete,
     "http://o/dlnaproxy/x", ""},
    {"RelativeTarget", {"GET /live/seg5.ts HTTP/1.1\r\n", "\r\n"}, Step::Complete, "live/seg5.ts", ""},
    {"WidgetHeaderKeepsTheTarget", {"GET /dlnaproxy/o/a HTTP/1.1\r\n", "X-Widget: gadget\r\n", "\r\n"}, Step::Complete,
     "http://o/a", ""},
    {"IfRangeIsNotTheRange",
     {"GET /dlnaproxy/o/a HTTP/1.1\r\n", "If-Range: \"etag\"\r\n", "Range: bytes=1-\r\n", "\r\n"}, Step::Complete,
     "http://o/a", "bytes=1-"},
    {"IfRangeAlone", {"GET /dlnaproxy/o/a HTTP/1.1\r\n", "If-Range: bytes=9-\r\n", "\r\n"}, Step::Complete,
     "http://o/a", ""},
    {"ShortLinesDoNotFail", {"GET /dlnaproxy/o/a HTTP/1.1\r\n", "Range:\r\n", "G\r\n", ":\r\n", "\r\n"},
     Step::Complete, "http://o/a", ""},
    {"Root", {"GET / HTTP/1.1\r\n"}, Step::Close, nullptr, ""},
    {"Head", {"HEAD /dlnaproxy/o/a HTTP/1.1\r\n"}, Step::Close, nullptr, ""},
    {"LowerCaseMethod", {"get /dlnaproxy/o/a HTTP/1.1\r\n"}, Step::Close, nullptr, ""},
    {"AbsoluteForm", {"GET http://o/a HTTP/1.1\r\n"}, Step::Close, nullptr, ""},
    {"NoVersion", {"GET /dlnaproxy/o/a\r\n"}, Step::Close, nullptr, ""},
    {"Http2Version", {"GET /dlnaproxy/o/a HTTP/2.0\r\n"}, Step::Close, nullptr, ""},
    {"ShortGetLine", {"GET\r\n"}, Step::Close, nullptr, ""},
    {"SpaceInTarget", {"GET /dlnaproxy/o/a b HTTP/1.1\r\n"}, Step::Close, nullptr, ""},
    {"HeaderBeforeRequestLine", {"Range: bytes=0-\r\n"}, Step::Close, nullptr, ""},
    {"EmptyLineFirst", {"\r\n"}, Step::Close, nullptr, ""},
    {"NotUtf8", {"GET /dlnaproxy/o/\xff HTTP/1.1\r\n"}, Step::Close, nullptr, ""},
    {"BareLineFeedInsideAHeader", {"GET /dlnaproxy/o/a HTTP/1.1\r\n", "Range: bytes=0-\nX: y\r\n"}, Step::Close,
     "http://o/a", ""},
    {"NonAsciiUtf8Header", {"GET /dlnaproxy/o/a HTTP/1.1\r\n", "X-Title: caf\xc3\xa9\r\n", "\r\n"}, Step::Complete,
     "http://o/a", ""},
};

// Each case's name is used as its test name, so names must be unique and made of identifier
// characters.
INSTANTIATE_TEST_SUITE_P(Heads, HeadParserTable, testing::ValuesIn(kHeadCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orbelle::streaming
