/*
 * Tests the streaming checks that decide which addresses and URL hosts a relay may reach, along
 * with the URL reading and origin bookkeeping behind them. AddressPolicy is built from this
 * machine's own addresses, a list of exceptions (the host as the URL wrote it, the address, the
 * port) and, optionally, TV addresses. allows judges a single connection, place judges a URL
 * through a resolver supplied by the caller, and isInternalHost and readHost judge host text
 * alone. UrlHost pulls hosts and schemes out of URL text, and OriginRegistry keeps a bounded set
 * of registered origins, each with its relay context.
 */
#include "streaming/AddressPolicy.h"
#include "streaming/OriginRegistry.h"
#include "streaming/UrlHost.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>
#include <string_view>
#include <utility>

namespace orbelle::streaming {
namespace {

TEST(AddressPolicy, RefusesInternalAndOwnAddressesUnlessHandedOutByLiteral) {
    AddressPolicy policy({"192.168.1.20", "fd00::20"}, {{"127.0.0.1", "127.0.0.1", 8080}, {"localhost", "127.0.0.1", 9090}});
    struct Case {
        const char* address;
        uint16_t port;
        const char* urlHost;
        bool allowed;
    } cases[] = {
        {"93.184.216.34", 80, "origin.example", true},
        {"10.78.0.2", 80, "10.78.0.2", true},
        {"127.1.2.3", 80, "127.1.2.3", false},
        {"::ffff:127.0.0.1", 80, "x", false},
        {"169.254.169.254", 80, "169.254.169.254", false},
        {"fe80::1", 80, "x", false},
        {"0.0.0.0", 80, "0.0.0.0", false},
        {"::", 80, "x", false},
        {"::1", 80, "x", false},
        {"224.0.0.1", 80, "224.0.0.1", false},
        {"ff02::1", 80, "x", false},
        {"192.168.1.20", 80, "192.168.1.20", false},
        {"::ffff:192.168.1.20", 80, "x", false},
        {"fd00::20", 80, "x", false},
        // The hand-out exception: that literal, that port, that address only.
        {"127.0.0.1", 8080, "127.0.0.1", true},
        {"::ffff:127.0.0.1", 8080, "127.0.0.1", true},
        {"127.0.0.1", 8081, "127.0.0.1", false},
        {"127.0.0.1", 8080, "name.example", false},
        {"127.0.0.1", 9090, "localhost", true},
        {"127.0.0.2", 9090, "localhost", false},
        {"not an address", 80, "x", false},
    };
    // Every row is judged on its own, and the failure message prints the address, port and URL
    // host so a failing row identifies itself.
    for (const auto& c : cases) {
        EXPECT_EQ(policy.allows(c.address, c.port, c.urlHost), c.allowed) << c.address << ":" << c.port << " for "
                                                                         << c.urlHost;
    }
}

// A TV is no service of this machine's: its address is refused at every
// port, whatever the owner named.
TEST(AddressPolicy, RefusesATvsAddressWhateverIsExcepted) {
    // The third argument lists TV addresses. One refused here even though an exception names the
    // same address, port and literal, and its IPv4-mapped form is refused too.
    AddressPolicy policy({"192.168.1.20"}, {{"192.168.1.30", "192.168.1.30", 9997}}, {"192.168.1.30", "fd00::30"});
    EXPECT_FALSE(policy.allows("192.168.1.30", 9997, "192.168.1.30"));
    EXPECT_FALSE(policy.allows("192.168.1.30", 80, "tvname.test"));
    EXPECT_FALSE(policy.allows("::ffff:192.168.1.30", 80, "x"));
    EXPECT_FALSE(policy.allows("fd00::30", 80, "x"));
    EXPECT_TRUE(policy.allows("192.168.1.31", 80, "192.168.1.31"));
}

// Where a URL's host lies: as written, then by the address it names or
// every address its name resolves to, at the URL's port.
TEST(AddressPolicy, PlacesAUrlsHostAsWrittenAndAsResolved) {
    const AddressPolicy policy({"192.168.1.20"}, {{"192.168.1.20", "192.168.1.20", 8080}}, {"192.168.1.30"});
    const std::map<std::string, std::vector<std::string>> names = {
        {"cdn.test", {"93.184.216.34"}},     {"tvname.test", {"192.168.1.30"}},
        {"loopname.test", {"127.0.0.1"}},    {"self.test", {"192.168.1.20"}},
        {"v6loop.test", {"::1"}},            {"both.test", {"93.184.216.34", "169.254.169.254"}},
        {"nowhere.test", {}},                {"odd.test", {"not an address"}},
    };
    std::vector<std::string> looked;
    // The resolver records each name it is asked for, which lets the last check show which URLs
    // needed a lookup and in what order; unknown names resolve to no address.
    const AddressPolicy::Resolve resolve = [&](const std::string& name) {
        looked.push_back(name);
        const auto found = names.find(name);
        return found == names.end() ? std::vector<std::string>{} : found->second;
    };
    using R = AddressPolicy::Reading;
    const std::pair<const char*, R> cases[] = {
        {"http://cdn.test/v.m3u8", R::Outside},
        {" https://CDN.test:8443/v.m3u8\t", R::Outside},
        {"http://tvname.test:9997/v.m3u8", R::Inside},
        {"http://TVNAME.TEST./v.m3u8", R::Inside},
        {"//loopname.test/v.m3u8", R::Inside},
        {"http://self.test:8080/v.m3u8", R::Inside},
        {"http://v6loop.test/", R::Inside},
        {"http://both.test/", R::Inside},
        {"http://odd.test/", R::Inside},
        {"http://nowhere.test/", R::Unplaced},
        {"http://unlisted.test/", R::Unplaced},
        {"http://192.168.1.30/", R::Inside},
        {"http://3232235806/", R::Inside},
        {"http://[::ffff:c0a8:11e]/", R::Inside},
        {"http://192.168.1.20/", R::Inside},
        {"http://192.168.1.20:8080/x", R::Outside},
        {"http://user@192.168.1.20:8080/x", R::Outside},
        {"http://192.168.1.20:8081/x", R::Inside},
        {"https://192.168.1.20/x", R::Inside},
        {"http://127.0.0.1:8080/x", R::Inside},
        {"http://localhost/", R::Inside},
        {"http://93.184.216.34/", R::Outside},
        {"http://\xe2\x91\xa0.1/", R::Unplaced},
        {"v.m3u8", R::Unplaced},
    };
    // "TVNAME.TEST." is looked up as "tvname.test", lowercased and without its trailing dot.
    // Literal addresses, localhost, and a host-less "v.m3u8" never reach the resolver.
    for (const auto& [url, reading] : cases)
        EXPECT_EQ(policy.place(url, resolve), reading) << url;
    // Addresses and names read inside as written are not looked up.
    EXPECT_EQ(looked, (std::vector<std::string>{"cdn.test", "cdn.test", "tvname.test", "tvname.test", "loopname.test",
                                                "self.test", "v6loop.test", "both.test", "odd.test", "nowhere.test",
                                                "unlisted.test"}));
}

// Judges host text alone, as it would stand in a URL, with no resolver involved.
TEST(AddressPolicy, NamesInternalHostsInEverySpelling) {
    struct Case {
        const char* host;
        bool internal;
    } cases[] = {
        {"127.0.0.1", true},     {"2130706433", true},        {"0x7f.1", true},
        {"0177.0.0.1", true},    {"0x7F000001", true},        {"127.1", true},
        {"127.0.0.1.", true},    {"0", true},                 {"0.0.0.0", true},
        {"169.254.169.254", true}, {"[::1]", true},           {"[::ffff:127.0.0.1]", true},
        {"[::ffff:7f00:1]", true}, {"[fe80::1%25eth0]", true}, {"[FE80::1]", true},
        {"[::]", true},          {"localhost", true},         {"LocalHost.", true},
        {"tv.localhost", true},  {"224.0.0.1", true},
        // Decoded as URL parsers decode a host before they read it.
        {"%31%32%37.0.0.1", true}, {"127%2E0%2e0%2e1", true},   {"%6C%6fcalhost", true},
        {"%30x7f.1", true},      {"%zz.example", false},      {"[%3a%3a1]", false},
        {"10.78.0.2", false},    {"192.168.1.20", false},     {"origin.example", false},
        {"[2001:db8::1]", false}, {"127.example", false},     {"localhost.example", false},
        {"4294967296", false},   {"", false},                 {"[::1", false},
        {"127.0.0.1 x", false},
        // Mapped as a WHATWG parser maps a host: full-width forms and
        // ideographic full stops, default-ignorable characters dropped.
        {"\xef\xbc\x91\xef\xbc\x92\xef\xbc\x97.0.0.1", true}, {"%EF%BC%91%EF%BC%92%EF%BC%97.0.0.1", true},
        {"127\xe3\x80\x82" "0\xef\xbc\x8e" "0\xef\xbd\xa1" "1", true}, {"\xef\xbc\x90\xef\xbd\x98\xef\xbc\x97\xef\xbd\x86.1", true},
        {"\xef\xbc\xac\xef\xbd\x8f\xef\xbd\x83" "alhost", true}, {"127.0.0.1\xc2\xad", true},
        {"loc\xe2\x80\x8b" "alhost", true},
        // IPv4 as the parser reads it: hex, octal, fewer parts, a trailing
        // dot, an empty hex part.
        {"0x7f.0x0.0.01", true}, {"127.0.1", true}, {"0x", true}, {"0X7F.1.", true},
        {"b\xc3\xbc" "cher.example", false}, {"\xef\xbd\x85xample.org", false}, {"127.0.0.1.example", false},
    };
    // The second loop checks that readHost leaves every refused host Unplaced; "4294967296" is
    // 2^32, one past the largest 32-bit IPv4 number.
    for (const auto& c : cases)
        EXPECT_EQ(AddressPolicy::isInternalHost(c.host), c.internal) << c.host;
    // Hosts the parser refuses, and those other mappings may read as
    // digits: no reading places them.
    for (const char* host : {"4294967296", "127..1", "1.2.3.4.5", "0x7g.1", "08.1", "%zz", "[::1", "[%3a%3a1]", "",
                             "127.0.0.1 x", "a\\b", "\xc2\xb9\xc2\xb2\xe2\x81\xb7.0.0.1", "\xe2\x91\xa0.1",
                             "\xf0\x9d\x9f\x8f.1", "\xef\xbc\x8f", "\xff", "%ff", "\xef\xb9\x92" "1"})
        EXPECT_EQ(AddressPolicy::readHost(host), AddressPolicy::Reading::Unplaced) << host;
}

// The host a URL names, read as a WHATWG parser reads a special scheme.
TEST(UrlHost, NamesTheHostAsTheMostLenientReaderReadsIt) {
    const std::pair<const char*, std::optional<std::string_view>> cases[] = {
        {"http://h.example:80/x", "h.example"},  {"http:/h.example/x", "h.example"},
        {"http:h.example/x", "h.example"},       {"HTTPS:\\\\h.example\\x", "h.example\\x"},
        {"https:\\/\\h.example?x", "h.example"}, {"ws://u:p@h.example#x", "h.example"},
        {"//h.example/x", "h.example"},          {"\\\\h.example/x", "h.example"},
        {"/\\h.example/x", "h.example"},         {"http://[::1]:80/x", "[::1]"},
        {"rtsp://h.example/x", "h.example"},     {"http://a.example\\@127.0.0.1/", "a.example\\@127.0.0.1"},
        {"file:///data/x", ""},                  {"/x", std::nullopt},
        {"x.ts", std::nullopt},                  {"rtsp:h.example", std::nullopt},
        {"1http://h.example/", std::nullopt},    {"", std::nullopt},
    };
    for (const auto& [url, host] : cases) {
        const auto named = UrlHost::named(url);
        // Comparing optionals checks both that named returns nothing exactly when no host is
        // expected and that the host matches otherwise.
        EXPECT_EQ(named ? std::optional(named->host) : std::nullopt, host) << url;
    }
    // The leading and trailing runs, multi-byte UTF-8 ones included, are removed, while the inner
    // space survives.
    EXPECT_EQ(UrlHost::trimmed("\v\f \xc2\xa0\xe3\x80\x80\xef\xbb\xbfx y\xe2\x80\xa8\r\x7f\xc2\x85"), "x y");
}

// The one rule for an absolute http or https address: the scheme and its
// colon in any letter case; a path that only begins with those letters, or
// one without a scheme, is read against where it was found.
TEST(UrlHost, AnHttpSchemeInAnyLetterCaseMakesAnAbsoluteAddress) {
    // httpScheme returns the scheme lowercased, and only when the letters are followed by a colon;
    // any other scheme or prefix gives nullopt.
    const std::pair<const char*, std::optional<std::string_view>> cases[] = {
        {"http://h.example/x", "http"},   {"https://h.example/x", "https"},
        {"HTTP://out.test:8080/o2/pl.m3u8", "http"}, {"Https://h.example/x", "https"},
        {"hTtP:/h.example/x", "http"},    {"HTTPS:\\\\h.example", "https"},
        {"httpish.m3u8", std::nullopt},   {"https-low/a.m3u8", std::nullopt},
        {"httpss://h/x", std::nullopt},   {"http", std::nullopt},
        {"//h.example/x", std::nullopt},  {"/http://h/x", std::nullopt},
        {"ftp://h/x", std::nullopt},      {"", std::nullopt},
    };
    for (const auto& [text, scheme] : cases)
        EXPECT_EQ(UrlHost::httpScheme(text), scheme) << text;
}

TEST(OriginRegistry, RegistersOriginsWithTheirContexts) {
    const RelayContext a{"https://a.example/page", "AgentA"};
    const RelayContext b{"https://b.example/page", "AgentB"};
    // The argument caps the registry at 3 distinct origins.
    OriginRegistry registry(3);
    EXPECT_TRUE(registry.add("http://127.0.0.1:8080/master.m3u8", a));
    EXPECT_TRUE(registry.add("https://cdn.example/v.m3u8", a));
    EXPECT_TRUE(registry.add("http://LOCALHOST:9090/x", b));
    // A file URL is refused and takes no slot, so the three web origins fill it.
    EXPECT_FALSE(registry.add("file:///etc/passwd", b));

    EXPECT_TRUE(registry.allows("http://127.0.0.1:8080/other.ts"));
    EXPECT_TRUE(registry.allows("https://CDN.example:443/seg.ts"));
    EXPECT_FALSE(registry.allows("http://cdn.example/seg.ts"));
    EXPECT_FALSE(registry.allows("http://127.0.0.1:8081/"));

    // Each origin with what its relays present: the latest registration's.
    EXPECT_EQ(registry.contextOf("http://127.0.0.1:8080/seg1.ts"), a);
    // Registered as "LOCALHOST", found as "localhost".
    EXPECT_EQ(registry.contextOf("http://localhost:9090/y"), b);
    EXPECT_EQ(registry.contextOf("https://cdn.example/x"), a);
    EXPECT_EQ(registry.contextOf("http://127.0.0.1:8081/"), std::nullopt);

    // Full: a new origin is refused, a known one still passes.
    EXPECT_FALSE(registry.add("http://fourth.example/", b));
    // Re-adding a known origin while full succeeds and replaces its context with b.
    EXPECT_TRUE(registry.add("https://cdn.example/again.m3u8", b));
    EXPECT_EQ(registry.contextOf("https://cdn.example/x"), b);
    EXPECT_EQ(registry.contextOf("http://fourth.example/"), std::nullopt);

    // clear forgets every origin, so nothing registered before is allowed.
    registry.clear();
    EXPECT_FALSE(registry.allows("http://127.0.0.1:8080/master.m3u8"));
}

} // namespace
} // namespace orbelle::streaming
