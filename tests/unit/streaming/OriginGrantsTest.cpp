/*
 * Checks OriginGrants' static URL checks and its table of grants. pageOrigin yields an Origin only
 * for a page reached by a loopback IPv4 literal, localhost or one of this machine's IPv4 addresses
 * in kOwn. namesTheTvItself and namesThisMachine each judge a URL's host across many spellings.
 * The grant test runs in order: adds, lookups, then removals, each step relying on what the
 * earlier ones left in the table.
 */
#include "streaming/OriginGrants.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orbelle::streaming {
namespace {

const std::vector<std::string> kOwn = {"192.168.1.20", "fd00::20"};

TEST(OriginGrants, OnlyAPageOnThisMachineByALiteralOrLocalhostHasAnOriginToGrant) {
    struct Case {
        const char* page;
        // nullopt: the page has no origin that can be granted.
        std::optional<Origin> origin;
    } cases[] = {
        {"http://127.0.0.1:8000/dir/page.html", Origin{"http", "127.0.0.1", 8000}},
        {"http://LocalHost:8000/", Origin{"http", "localhost", 8000}},
        {"https://127.0.0.2/page", Origin{"https", "127.0.0.2", 443}},
        {"http://192.168.1.20:8080/page", Origin{"http", "192.168.1.20", 8080}},
        // Not this machine, or not reached by a known IPv4 address.
        {"http://192.168.1.21:8080/page", std::nullopt},
        {"http://0.0.0.0:8000/", std::nullopt},
        {"http://169.254.1.2/", std::nullopt},
        {"http://[::1]:8000/", std::nullopt},
        {"http://[fd00::20]:8000/", std::nullopt},
        {"http://tv.localhost:8000/", std::nullopt},
        {"http://example.com/", std::nullopt},
        {"file:///home/user/page.html", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OriginGrants::pageOrigin(c.page, kOwn), c.origin) << c.page;
}

// In every row where tvItself holds, thisMachine holds too. This machine's own addresses, also in
// their IPv4-mapped form, count only as this machine.
TEST(OriginGrants, NamesTheTvItselfAndThisMachineInEverySpelling) {
    struct Case {
        const char* url;
        bool tvItself;
        bool thisMachine;
    } cases[] = {
        {"http://127.0.0.1:8000/a.mp4", true, true},
        {"http://localhost:8000/a.mp4", true, true},
        {"http://LOCALHOST./a", true, true},
        {"http://tv.localhost/a", true, true},
        {"http://0x7f.1/a", true, true},
        {"http://2130706433/a", true, true},
        {"http://%31%32%37.0.0.1/a", true, true},
        {"http://0.0.0.0:80/a", true, true},
        {"http://0/a", true, true},
        {"http://[::1]/a", true, true},
        {"http://[::]/a", true, true},
        {"http://[::ffff:127.0.0.1]/a", true, true},
        {"  http://loc\talhost/a", true, true},
        // A host no parser places may be read as the TV.
        {"http://\xc2\xb9" "27.0.0.1/a", true, true},
        // This machine's own addresses are the TV's to reach.
        {"http://192.168.1.20:9000/a", false, true},
        {"http://[::ffff:192.168.1.20]/a", false, true},
        {"http://[fd00::20]/a", false, true},
        {"http://192.168.1.21/a", false, false},
        {"http://169.254.1.1/a", false, false},
        {"https://example.com/a", false, false},
        {"clips/a.mp4", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OriginGrants::namesTheTvItself(c.url), c.tvItself) << c.url;
        EXPECT_EQ(OriginGrants::namesThisMachine(c.url, kOwn), c.thisMachine) << c.url;
    }
}

// A grant lets only its origin through, only for its peers' requests, and
// only until it is removed; the newest of two for the same origin is used.
TEST(OriginGrants, AGrantIsItsOriginForItsPeersUntilRemoved) {
    // add returns 0 when no peer parses as an address, whether the list is empty or holds only
    // text.
    OriginGrants grants;
    EXPECT_EQ(grants.add({"http", "127.0.0.1", 8000}, {}), 0u);
    EXPECT_EQ(grants.add({"http", "127.0.0.1", 8000}, {"not an address"}), 0u);
    const auto loopback = grants.add({"http", "127.0.0.1", 8000}, {"10.77.0.2", "10.77.0.3"});
    const auto named = grants.add({"http", "localhost", 8001}, {"::ffff:10.77.0.2"});
    ASSERT_NE(loopback, 0u);
    ASSERT_NE(named, 0u);
    struct Case {
        const char* url;
        const char* peer;
        std::optional<std::uint64_t> grant;
        // The URL's host as written, the address it stands for, and its port; for localhost the
        // address is 127.0.0.1. It is defaulted so that rows without a grant can leave it out.
        AddressPolicy::Exception exception = {};
    } cases[] = {
        {"http://127.0.0.1:8000/v.mp4?x=1", "10.77.0.2", loopback, {"127.0.0.1", "127.0.0.1", 8000}},
        {"http://127.0.0.1:8000/other/seg.ts", "::ffff:10.77.0.3", loopback, {"127.0.0.1", "127.0.0.1", 8000}},
        {"http://localhost:8001/v.mp4", "10.77.0.2", named, {"localhost", "127.0.0.1", 8001}},
        // Another host of the LAN, another port, scheme or spelling.
        {"http://127.0.0.1:8000/v.mp4", "10.77.1.4", std::nullopt},
        {"http://127.0.0.1:8001/v.mp4", "10.77.0.2", std::nullopt},
        {"https://127.0.0.1:8000/v.mp4", "10.77.0.2", std::nullopt},
        {"http://localhost:8000/v.mp4", "10.77.0.2", std::nullopt},
        {"http://127.0.0.2:8000/v.mp4", "10.77.0.2", std::nullopt},
        {"http://localhost:8001/v.mp4", "10.77.0.3", std::nullopt},
        {"not a url", "10.77.0.2", std::nullopt},
    };
    for (const auto& c : cases) {
        // A lookup matches scheme, host spelling and port exactly, and needs the peer to be one of
        // that grant's peers.
        const auto use = grants.find(c.url, c.peer);
        ASSERT_EQ(use.has_value(), c.grant.has_value()) << c.url << " from " << c.peer;
        // A row expecting no grant has nothing more to compare.
        if (!use)
            continue;
        EXPECT_EQ(use->grant, *c.grant) << c.url;
        EXPECT_EQ(use->exception.host, c.exception.host) << c.url;
        EXPECT_EQ(use->exception.address, c.exception.address) << c.url;
        EXPECT_EQ(use->exception.port, c.exception.port) << c.url;
    }

    // A second grant for the same origin and peer shadows the first. Removing it brings back the
    // earlier grant, and removing that one leaves nothing for the origin while the localhost grant
    // stays. clear drops every grant, and a later add gets a number different from the removed
    // one.
    const auto again = grants.add({"http", "127.0.0.1", 8000}, {"10.77.0.2"});
    EXPECT_EQ(grants.find("http://127.0.0.1:8000/v.mp4", "10.77.0.2")->grant, again);
    grants.remove(again);
    EXPECT_EQ(grants.find("http://127.0.0.1:8000/v.mp4", "10.77.0.2")->grant, loopback);
    grants.remove(loopback);
    EXPECT_FALSE(grants.find("http://127.0.0.1:8000/v.mp4", "10.77.0.2"));
    EXPECT_TRUE(grants.find("http://localhost:8001/v.mp4", "10.77.0.2"));
    grants.clear();
    EXPECT_FALSE(grants.find("http://localhost:8001/v.mp4", "10.77.0.2"));
    EXPECT_NE(grants.add({"http", "127.0.0.1", 8000}, {"10.77.0.2"}), loopback) << "a removed grant's number came back";
}

} // namespace
} // namespace orbelle::streaming
