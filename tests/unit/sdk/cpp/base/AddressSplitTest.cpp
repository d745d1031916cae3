/*
 * Checks how AddressSplit::of cuts an address into scheme, authority and host and where the path
 * begins, and that text without a scheme separator yields no result.
 */
#include "sdk/cpp/base/AddressSplit.h"

#include <gtest/gtest.h>

#include <string>

namespace tidelink::base {
namespace {

TEST(AddressSplitTest, PartsAsWritten) {
    struct Case {
        std::string address;
        std::string scheme;
        std::string authority;
        std::string host;
        std::size_t pathStart;
    };
    const Case cases[] = {
        {"https://Example.COM/a?b#c", "https", "Example.COM", "Example.COM", 19},
        {"http://example.com", "http", "example.com", "example.com", 18},
        {"http://example.com:8080/x", "http", "example.com:8080", "example.com", 23},
        {"http://user:pw@example.com:81/", "http", "user:pw@example.com:81", "example.com", 29},
        {"http://a@b@example.com/", "http", "a@b@example.com", "example.com", 22},
        {"http://[::1]:8080/", "http", "[::1]:8080", "[::1]", 17},
        {"http://[::1/", "http", "[::1", "", 11},
        {"http://example.com?q=1", "http", "example.com", "example.com", 18},
        {"http://example.com#top", "http", "example.com", "example.com", 18},
        {"http:///path", "http", "", "", 7},
        {"://host/", "", "host", "host", 7},
        {"blob:https://site.example/1", "blob:https", "site.example", "site.example", 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const auto split = AddressSplit::of(c.address);
        ASSERT_TRUE(split.has_value());
        EXPECT_EQ(split->scheme, c.scheme);
        EXPECT_EQ(split->authority, c.authority);
        EXPECT_EQ(split->host, c.host);
        EXPECT_EQ(split->pathStart, c.pathStart);
    }
}

TEST(AddressSplitTest, NoSchemeSeparatorIsNoAddress) {
    // None of these contains "://", including the single-slash "http:/x".
    for (const char* text : {"", "example.com/a", "mailto:someone@example.com", "about:blank", "http:/x"}) {
        EXPECT_FALSE(AddressSplit::of(text).has_value()) << text;
    }
}

} // namespace
} // namespace tidelink::base
