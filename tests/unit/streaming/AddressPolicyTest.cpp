#include "streaming/AddressPolicy.h"
#include "streaming/OriginRegistry.h"

#include <gtest/gtest.h>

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
    for (const auto& c : cases) {
        EXPECT_EQ(policy.allows(c.address, c.port, c.urlHost), c.allowed) << c.address << ":" << c.port << " for "
                                                                         << c.urlHost;
    }
}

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
    };
    for (const auto& c : cases)
        EXPECT_EQ(AddressPolicy::isInternalHost(c.host), c.internal) << c.host;
}

TEST(OriginRegistry, RegistersOriginsAndLiteralHandOutsOnly) {
    const RelayContext a{"https://a.example/page", "AgentA"};
    const RelayContext b{"https://b.example/page", "AgentB"};
    OriginRegistry registry(3);
    EXPECT_TRUE(registry.add("http://127.0.0.1:8080/master.m3u8", OriginRegistry::Source::HandOut, a));
    EXPECT_TRUE(registry.add("https://cdn.example/v.m3u8", OriginRegistry::Source::Playlist, a));
    EXPECT_TRUE(registry.add("http://LOCALHOST:9090/x", OriginRegistry::Source::HandOut, b));
    EXPECT_FALSE(registry.add("file:///etc/passwd", OriginRegistry::Source::HandOut, b));

    EXPECT_TRUE(registry.allows("http://127.0.0.1:8080/other.ts"));
    EXPECT_TRUE(registry.allows("https://CDN.example:443/seg.ts"));
    EXPECT_FALSE(registry.allows("http://cdn.example/seg.ts"));
    EXPECT_FALSE(registry.allows("http://127.0.0.1:8081/"));

    // Each origin with what its relays present: the latest registration's.
    EXPECT_EQ(registry.contextOf("http://127.0.0.1:8080/seg1.ts"), a);
    EXPECT_EQ(registry.contextOf("http://localhost:9090/y"), b);
    EXPECT_EQ(registry.contextOf("https://cdn.example/x"), a);
    EXPECT_EQ(registry.contextOf("http://127.0.0.1:8081/"), std::nullopt);

    // Full: a new origin is refused, a known one still passes.
    EXPECT_FALSE(registry.add("http://fourth.example/", OriginRegistry::Source::HandOut, b));
    EXPECT_TRUE(registry.add("https://cdn.example/again.m3u8", OriginRegistry::Source::HandOut, b));
    EXPECT_EQ(registry.contextOf("https://cdn.example/x"), b);
    EXPECT_EQ(registry.contextOf("http://fourth.example/"), std::nullopt);

    auto exceptions = registry.literalExceptions();
    ASSERT_EQ(exceptions.size(), 2u);
    EXPECT_EQ(exceptions[0].host, "127.0.0.1");
    EXPECT_EQ(exceptions[0].port, 8080);
    EXPECT_EQ(exceptions[1].host, "localhost");
    EXPECT_EQ(exceptions[1].address, "127.0.0.1");

    registry.clear();
    EXPECT_FALSE(registry.allows("http://127.0.0.1:8080/master.m3u8"));
    EXPECT_TRUE(registry.literalExceptions().empty());
}

} // namespace
} // namespace orbelle::streaming
