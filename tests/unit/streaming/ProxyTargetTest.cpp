/*
 * Tests for ProxyTarget's static helpers. They map a proxied target to the URL to fetch, tell
 * absolute targets from relative ones, rebuild a relative target against the last absolute one,
 * build the proxy address handed out for an origin URL, and split out origins and loggable forms.
 * The helpers return std::optional, and a null expectation in a table row asserts an empty result.
 * proxyAddress and urlToFetch run in opposite directions: an escaped "%2F" in an origin becomes
 * "%252f" in the proxy address and decodes back to "%2f" when fetched.
 */
#include "streaming/ProxyTarget.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orbelle::streaming {
namespace {

TEST(ProxyTarget, UrlToFetch) {
    // "." and ".." segments are collapsed, and a ".." at the root is dropped. "%252f" is decoded
    // one level only. An explicit port, even ":80", stays as written. A missing host, an unclosed
    // IPv6 bracket, a scheme other than http or https, a port above 65535 and host escapes that
    // decode to control characters all give no URL.
    const std::pair<const char*, const char*> cases[] = {
        {"http://origin/a/b.m3u8", "http://origin/a/b.m3u8"},
        {"https://origin/path/x.m3u8?a=1", "https://origin/path/x.m3u8?a=1"},
        {"http://origin/a%252fb.ts", "http://origin/a%2fb.ts"},
        {"http://origin/a/b/../c/seg.ts", "http://origin/a/c/seg.ts"},
        {"http://origin/../x.ts", "http://origin/x.ts"},
        {"http://origin:8080/a/./b.ts", "http://origin:8080/a/b.ts"},
        {"http://origin:80/a/seg1.ts", "http://origin:80/a/seg1.ts"},
        {"http://", nullptr},
        {"http://[::1/a", nullptr},
        {"httpx/relative", nullptr},
        {"ftp://origin/a", nullptr},
        {"http://origin:99999/a", nullptr},
        {"", nullptr},
        // Escapes in the host that decode to control characters.
        {"http://origin.%7f/a.ts", nullptr},
        {"http://ori%0agin/a.ts", nullptr},
    };
    for (const auto& [target, expected] : cases) {
        auto url = ProxyTarget::urlToFetch(target);
        if (expected) {
            ASSERT_TRUE(url.has_value()) << target;
            EXPECT_EQ(*url, expected) << target;
        } else {
            // value_or("") prints any URL that came back when none was expected.
            EXPECT_FALSE(url.has_value()) << target << " gave " << url.value_or("");
        }
    }
}

// A request target is an origin URL when it names an http or https
// scheme, in any letter case; anything else is a path on the last one's
// origin, a file name that begins with those letters too.
TEST(ProxyTarget, AnAbsoluteTargetNamesAnHttpScheme) {
    // The scheme is matched in any letter case. A name that merely starts with "http", as in
    // "http-seg1.ts", is still relative.
    const std::pair<const char*, bool> cases[] = {
        {"http://origin/a.ts", true},  {"https://origin/a.ts", true}, {"HTTP://origin/a.ts", true},
        {"Https://origin/a.ts", true}, {"httpx/relative", false},     {"http-seg1.ts", false},
        {"seg1.ts", false},
    };
    for (const auto& [target, absolute] : cases)
        EXPECT_EQ(ProxyTarget::isAbsolute(target), absolute) << target;
}

TEST(ProxyTarget, RebuildsRelativeTargetsFromTheLastAbsoluteOne) {
    struct Case {
        const char* relative;
        const char* last;
        const char* expected;
    } cases[] = {
        {"live/seg5.ts", "https://origin/x/index.m3u8", "https://origin:443/live/seg5.ts"},
        {"a/seg1.ts", "http://origin/a/b.m3u8", "http://origin:80/a/seg1.ts"},
        {"seg.ts?t=1", "http://origin:8080/p/q.m3u8", "http://origin:8080/seg.ts?t=1"},
        {"seg.ts", "not a url", nullptr},
    };
    for (const auto& c : cases) {
        auto rebuilt = ProxyTarget::rebuildRelative(c.relative, c.last);
        if (c.expected) {
            ASSERT_TRUE(rebuilt.has_value()) << c.relative;
            EXPECT_EQ(*rebuilt, c.expected);
        } else {
            EXPECT_FALSE(rebuilt.has_value());
        }
    }
}

// The address always uses http to the given host and port, followed by "/dlnaproxy/" for an http
// origin or "/dlnaproxys/" for an https one, with the origin's scheme matched in any case. Escaped
// turns "%2F" into "%252f", and Kept leaves it alone.
TEST(ProxyTarget, ProxyAddresses) {
    struct Case {
        const char* origin;
        SlashEncoding encoding;
        const char* expected;
    } cases[] = {
        {"http://origin/a.m3u8", SlashEncoding::Escaped, "http://10.0.0.2:5000/dlnaproxy/origin/a.m3u8"},
        {"https://origin/v1.m3u8", SlashEncoding::Escaped, "http://10.0.0.2:5000/dlnaproxys/origin/v1.m3u8"},
        {"HTTPS://origin/a%2Fb.ts", SlashEncoding::Escaped, "http://10.0.0.2:5000/dlnaproxys/origin/a%252fb.ts"},
        {"http://origin/a%2fb.ts", SlashEncoding::Kept, "http://10.0.0.2:5000/dlnaproxy/origin/a%2fb.ts"},
        {"ftp://origin/a", SlashEncoding::Escaped, nullptr},
        {"origin/a", SlashEncoding::Escaped, nullptr},
    };
    for (const auto& c : cases) {
        auto address = ProxyTarget::proxyAddress(c.origin, "10.0.0.2", 5000, c.encoding);
        if (c.expected) {
            ASSERT_TRUE(address.has_value()) << c.origin;
            EXPECT_EQ(*address, c.expected);
        } else {
            EXPECT_FALSE(address.has_value()) << c.origin;
        }
    }
}

TEST(ProxyTarget, OriginsAndLogForms) {
    // originOf lowercases the scheme and host, supplies the default port (80 for http), and drops
    // the path and query. A file scheme gives nothing.
    auto origin = ProxyTarget::originOf("HTTP://Origin.Example/a?b");
    ASSERT_TRUE(origin.has_value());
    EXPECT_EQ(*origin, (Origin{"http", "origin.example", 80}));
    EXPECT_EQ(*ProxyTarget::originOf("https://o:8443/"), (Origin{"https", "o", 8443}));
    EXPECT_FALSE(ProxyTarget::originOf("file:///etc/passwd").has_value());
    // loggable cuts off the query and the fragment, so a token in the query is not written to
    // logs. schemeAndHost keeps no path and adds no port.
    EXPECT_EQ(ProxyTarget::loggable("http://o/a.m3u8?token=secret#f"), "http://o/a.m3u8");
    EXPECT_EQ(*ProxyTarget::schemeAndHost("https://page.example/watch?v=1"), "https://page.example");
}

} // namespace
} // namespace orbelle::streaming
