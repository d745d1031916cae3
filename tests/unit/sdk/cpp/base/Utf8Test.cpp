#include "sdk/cpp/base/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tidelink::base {
namespace {

// The cases the playlist capture, the proxy's head, the network name, the
// filter lists, the bookmarks and the install service's version each
// checked with a copy of their own.
TEST(Utf8Test, OnlyWellFormedUtf8Passes) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"#EXTM3U\n", true},
        {"Home WLAN", true},
        {"caf\xc3\xa9", true},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac", true},
        {"\xe2\x82\xac", true},
        {"\xf0\x9f\x98\x80", true},
        {"\xf0\x9f\x93\xba TV", true},
        {"caf\xc3\xa9 \xe2\x9c\x93", true},
        {std::string("a\0b", 3), true},
        {"\xef\xbf\xbf", true},             // U+FFFF
        {"\xf4\x8f\xbf\xbf", true},         // U+10FFFF
        {"\xed\x9f\xbf", true},             // U+D7FF, below the surrogates
        {"\xff", false},
        {"\x80", false},                    // a continuation byte first
        {"Caf\xe9", false},                 // Latin-1
        {"\xc3", false},                    // cut short
        {"caf\xc3", false},
        {"\xe2\x82", false},
        {"\xf0\x9f\x98", false},
        {"\xc3\x28", false},                // no continuation
        {"\xc0\xaf", false},                // overlong
        {"\xc1\xbf", false},
        {"\xe0\x80\xaf", false},
        {"\xf0\x80\x80\xaf", false},
        {"\xed\xa0\x80", false},            // a surrogate
        {"\xed\xbf\xbf", false},
        {"\xf4\x90\x80\x80", false},        // above U+10FFFF
        {"\xf5\x80\x80\x80", false},
        {"\xf8\x88\x80\x80\x80", false},    // five bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    }
}

} // namespace
} // namespace tidelink::base
