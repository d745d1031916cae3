/*
 * Tests the pure rules the Bonjour helper applies, with no daemon or loop involved. An instance
 * name "serviceId:uuid:hash:counter" parses into an `MdnsRecord`, and an `MdnsRecordCache` maps a
 * device UUID to its last record. The functions under test use that cache to decide whether a
 * sighting needs resolving, what a removal reports and when a device's cached record went stale.
 * Other cases cover choosing addresses from a resolution, judging what to report from them,
 * counting sightings per interface and protocol, and building reconfirm data, registration keys,
 * browse subtypes and TXT entries.
 */
#include "platform/linux/BonjourHelperRules.h"

#include "sdk/cpp/base/sslUtil.h"

#include <gtest/gtest.h>

#include <stdexcept>

using tideplay::ResolvedAction;
using tideplay::SightingKind;
using tideplay::resolvesAgain;
using tideplay::judgeResolved;
using tideplay::chooseAddresses;

using tidelink::base::hashForLog;
using tideplay::BrowseSightings;
using tideplay::ChosenAddresses;
using tideplay::MdnsRecord;
using tideplay::MdnsRecordCache;
using tideplay::RemovalAction;
using tideplay::ResolvedAddress;
using tideplay::TxtMap;
using tideplay::browseSubtype;
using tideplay::decideRemoval;
using tideplay::findStaleRecord;
using tideplay::needsResolution;
using tideplay::reconfirmRecordData;
using tideplay::registrationKey;
using tideplay::txtToEntries;
using tideplay::txtFromEntries;

namespace {

// Builds a shared record with an empty TXT map; the tests store these in the cache under the
// device UUID.
std::shared_ptr<const MdnsRecord> record(const std::string& name, const std::string& ipv4, const std::string& ipv6,
                                         int32_t port) {
    return std::make_shared<const MdnsRecord>(name, ipv4, ipv6, port, TxtMap{});
}

TEST(MdnsRecordTest, ReadsTheFourPartsOfAnInstanceName) {
    struct Case {
        const char* name;
        const char* serviceId;
        const char* uuid;
        const char* hash;
        int32_t counter;
    };
    // The counter is read as a leading integer: trailing text ("12x") and extra colon parts are
    // ignored, and a leading space and minus sign are accepted (" -3" gives -3). Empty parts
    // before the hash still parse.
    const Case cases[] = {
        {"zove.dmgr:U1:abcdefghij:12", "zove.dmgr", "U1", "abcdefghij", 12},
        {"zove.dmgr:U1:h:12x", "zove.dmgr", "U1", "h", 12},
        {"zove.dmgr:U1:h:7:more:parts", "zove.dmgr", "U1", "h", 7},
        {"zove.dmgr:U1:h: -3", "zove.dmgr", "U1", "h", -3},
        {"::h:0", "", "", "h", 0},
    };
    for (const Case& c : cases) {
        const MdnsRecord parsed(c.name);
        EXPECT_EQ(parsed.serviceId, c.serviceId) << c.name;
        EXPECT_EQ(parsed.deviceUuid, c.uuid) << c.name;
        EXPECT_EQ(parsed.serviceHash, c.hash) << c.name;
        EXPECT_EQ(parsed.sequenceNumber, c.counter) << c.name;
        EXPECT_EQ(parsed.mdnsServiceName, c.name);
    }
}

TEST(MdnsRecordTest, RefusesNamesWithoutACounter) {
    // Each name is refused: fewer than four parts, an empty counter, a counter starting with a
    // letter, a counter above the int32 maximum of 2147483647, or no colons at all.
    for (const char* name : {"zove.dmgr", "zove.dmgr:U1:h", "zove.dmgr:U1:h:", "zove.dmgr:U1:h:x1",
                             "zove.dmgr:U1:h:99999999999", "My Printer"}) {
        EXPECT_THROW(MdnsRecord{name}, std::invalid_argument) << name;
    }
}

TEST(MdnsRecordTest, LogFormHidesAddressesAndTheFriendlyName) {
    // The IPv4 address should appear only as its `hashForLog` form, the "n" entry should be left
    // out, and other TXT entries and the port should be printed.
    const MdnsRecord parsed("zove.dmgr:U1:h:3", "10.77.0.2", "", 4000, TxtMap{{"n", "Living Room"}, {"t", "5"}});
    const std::string text = parsed.toString();
    EXPECT_EQ(text.find("10.77.0.2"), std::string::npos);
    EXPECT_EQ(text.find("Living Room"), std::string::npos);
    EXPECT_NE(text.find(hashForLog("10.77.0.2")), std::string::npos);
    EXPECT_NE(text.find(" [t :5"), std::string::npos);
    EXPECT_NE(text.find("[Port :4000] "), std::string::npos);
}

TEST(BonjourHelperRulesTest, NeedsResolution) {
    MdnsRecordCache cache;
    // U1 has an IPv4 address cached; U2 has none, so a matching name for U2 still needs resolving.
    cache["U1"] = record("zove.dmgr:U1:h:3", "10.0.0.1", "", 4000);
    cache["U2"] = record("zove.dmgr:U2:h:3", "", "", 4000);
    struct Case {
        const char* name;
        bool expected;
    };
    // Names are compared by their parsed parts, not their text: "03" parses to 3 and matches the
    // cached "3".
    const Case cases[] = {
        {"zove.dmgr:U9:h:3", true},   // unknown device
        {"zove.dmgr:U1:h:3", false},  // same name: answered from the cache
        {"zove.dmgr:U1:h2:3", true},  // other hash
        {"zove.dmgr:U1:h:4", true},   // other counter
        {"zove.x:U1:h:3", true},      // other service id
        {"zove.dmgr:U1:h:03", false}, // same parts, other text, addresses known
        {"zove.dmgr:U2:h:03", true},  // same parts, no address cached
    };
    for (const Case& c : cases) {
        EXPECT_EQ(needsResolution(cache, MdnsRecord(c.name)), c.expected) << c.name;
    }
}

TEST(BonjourHelperRulesTest, DecidesWhatARemovalReports) {
    MdnsRecordCache cache;
    cache["U1"] = record("zove.dmgr:U1:h:4", "10.0.0.1", "", 4000);
    struct Case {
        const char* name;
        bool resolving;
        RemovalAction expected;
    };
    // U1's cached name has counter 4, so a removal of its counter-3 name is skipped; the
    // in-resolution case is skipped whatever the cache holds; an unknown device's removal is
    // reported.
    const Case cases[] = {
        {"zove.dmgr:U1:h:4", false, RemovalAction::Report},
        {"zove.dmgr:U1:h:3", false, RemovalAction::SkipNewerName},
        {"zove.dmgr:U1:h:3", true, RemovalAction::SkipResolving},
        {"zove.dmgr:U7:h:1", false, RemovalAction::Report},
    };
    for (const Case& c : cases) {
        std::set<std::string> resolving;
        if (c.resolving) {
            resolving.insert(c.name);
        }
        EXPECT_EQ(decideRemoval(cache, resolving, MdnsRecord(c.name)), c.expected) << c.name;
        // In the resolving case decideRemoval also erases the name from the set, so the set ends
        // empty every time.
        EXPECT_TRUE(resolving.empty()) << c.name;
    }
}

TEST(BonjourHelperRulesTest, ChoosesTheLastAddressOfEachFamily) {
    struct Case {
        std::vector<ResolvedAddress> addresses;
        const char* ipv4;
        const char* ipv6;
    };
    // The first field marks IPv6. The last address of each family wins, fe80 link-local addresses
    // are dropped in either case, and IPv6 text comes out in lower case: in the third case fe80::2
    // is skipped, so 2001:DB8::1 is chosen as 2001:db8::1.
    const Case cases[] = {
        {{{false, "10.0.0.1"}, {false, "10.0.0.2"}}, "10.0.0.2", ""},
        {{{true, "FE80::1"}, {true, "fe80::2"}}, "", ""},
        {{{true, "2001:DB8::1"}, {true, "fe80::2"}}, "", "2001:db8::1"},
        {{{true, "2001:db8::1"}, {false, "10.0.0.1"}, {true, "2001:db8::2"}}, "10.0.0.1", "2001:db8::2"},
        {{}, "", ""},
    };
    for (const Case& c : cases) {
        const ChosenAddresses chosen = chooseAddresses(c.addresses);
        EXPECT_EQ(chosen.ipv4, c.ipv4);
        EXPECT_EQ(chosen.ipv6, c.ipv6);
    }
}

TEST(BonjourHelperRulesTest, JudgesWhatAResolutionReports) {
    const MdnsRecord reported("zove.dmgr:U1:h:4", "10.0.0.1", "", 4000, TxtMap{});
    const MdnsRecord* none = nullptr;
    struct Case {
        ChosenAddresses chosen;
        int32_t port;
        bool complete;
        const MdnsRecord* reported;
        ResolvedAction action;
    };
    using A = ResolvedAction;
    // Reading across: an IPv4 address reports at once, and an IPv6-only result waits until the
    // resolution is complete. Nothing usable at the end gives NoUsableAddress only when nothing
    // was reported before. An unchanged address and port give Keep, while a changed IPv4, a
    // changed port or a lost IPv4 address reports again.
    const Case cases[] = {
        {{"", ""}, 4000, false, none, A::Wait},               // only link-local so far
        {{"", ""}, 4000, true, none, A::NoUsableAddress},     // and nothing else came
        {{"", ""}, 4000, true, &reported, A::Wait},           // a later look found nothing new
        {{"", "2001:db8::1"}, 4000, false, none, A::Wait},    // an IPv4 address may still come
        {{"", "2001:db8::1"}, 4000, true, none, A::Report},   // IPv6 only, at the end
        {{"10.0.0.1", ""}, 4000, false, none, A::Report},     // IPv4 at once, whatever is still running
        {{"10.0.0.1", "2001:db8::1"}, 4000, false, &reported, A::Keep},
        {{"10.0.0.1", ""}, 4000, true, &reported, A::Keep},
        {{"10.0.0.2", ""}, 4000, false, &reported, A::Report}, // moved
        {{"10.0.0.1", ""}, 4001, true, &reported, A::Report},
        {{"", "2001:db8::1"}, 4000, true, &reported, A::Report}, // lost its IPv4 address
    };
    for (const Case& c : cases) {
        EXPECT_EQ(judgeResolved(c.chosen, c.port, c.complete, c.reported), c.action)
            << c.chosen.ipv4 << "|" << c.chosen.ipv6 << " " << c.port << " " << c.complete;
    }
}

TEST(BonjourHelperRulesTest, SightingsTellWhatTheyAreAndWhenToResolveAgain) {
    using K = SightingKind;
    BrowseSightings sightings;
    // sight(name, interface, protocol) classifies each sighting; protocol 1 is IPv6 and 0 is IPv4
    // here.
    EXPECT_EQ(sightings.sight("a", 2, 1), K::FirstOfName); // IPv6 first
    EXPECT_EQ(sightings.sight("a", 2, 0), K::NewProtocol);
    EXPECT_EQ(sightings.sight("a", 3, 0), K::Again);
    // remove returns true only when the name's last sighting, on any interface and protocol, is
    // gone.
    EXPECT_FALSE(sightings.remove("a", 2, 0));
    EXPECT_EQ(sightings.sight("a", 2, 0), K::Again); // still seen over IPv4 on interface 3
    EXPECT_FALSE(sightings.remove("a", 2, 0));
    EXPECT_FALSE(sightings.remove("a", 3, 0));
    // IPv4 had vanished from both interfaces, so its return counts as ProtocolBack rather than
    // Again.
    EXPECT_EQ(sightings.sight("a", 2, 0), K::ProtocolBack); // its IPv4 side went and came back
    EXPECT_FALSE(sightings.remove("a", 2, 0));
    EXPECT_TRUE(sightings.remove("a", 2, 1));
    // With every sighting gone the name is forgotten, so the next one is FirstOfName again.
    EXPECT_EQ(sightings.sight("a", 2, 0), K::FirstOfName);

    struct Case {
        SightingKind kind;
        bool running;
        bool again;
    };
    // Only NewProtocol and ProtocolBack can trigger a new resolution; NewProtocol does not while
    // one is already running, while ProtocolBack always does.
    const Case cases[] = {
        {K::FirstOfName, false, false}, {K::Again, false, false},       {K::NewProtocol, false, true},
        {K::NewProtocol, true, false},  {K::ProtocolBack, true, true}, {K::ProtocolBack, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolvesAgain(c.kind, c.running), c.again) << static_cast<int>(c.kind) << " " << c.running;
    }
}

TEST(BonjourHelperRulesTest, StaleWhenIpv4OrPortMoved) {
    MdnsRecordCache cache;
    // The cached record for U1 holds both addresses and port 4000; each case checks a newer name
    // against it.
    cache["U1"] = record("zove.dmgr:U1:h:4", "10.0.0.1", "2001:db8::1", 4000);
    struct Case {
        const char* name;
        const char* ipv4;
        const char* ipv6;
        int32_t port;
        bool stale;
    };
    // Staleness needs a moved IPv4 address or port; an IPv6 change alone does not count, and an
    // uncached UUID gives null.
    const Case cases[] = {
        {"zove.dmgr:U1:h:5", "10.0.0.1", "2001:db8::9", 4000, false}, // only IPv6 moved
        {"zove.dmgr:U1:h:5", "10.0.0.2", "2001:db8::1", 4000, true},
        {"zove.dmgr:U1:h:5", "10.0.0.1", "2001:db8::1", 4001, true},
        {"zove.dmgr:U2:h:5", "10.0.0.2", "", 1, false}, // unknown device
    };
    for (const Case& c : cases) {
        const auto stale = findStaleRecord(cache, MdnsRecord(c.name, c.ipv4, c.ipv6, c.port, TxtMap{}));
        EXPECT_EQ(stale != nullptr, c.stale) << c.ipv4 << " " << c.port;
        if (stale != nullptr) {
            // The stale result is the cached record itself, under its old name.
            EXPECT_EQ(stale->mdnsServiceName, "zove.dmgr:U1:h:4");
        }
    }
}

TEST(BonjourHelperRulesTest, ReconfirmDataIsThePtrTargetInWireForm) {
    const std::string name = "zove.dmgr:U1:h:4";
    // Wire form: each label is preceded by its length byte and the whole ends with a zero byte.
    // The instance name is one label even though it contains a dot.
    std::vector<uint8_t> expected;
    expected.push_back(static_cast<uint8_t>(name.size()));
    expected.insert(expected.end(), name.begin(), name.end());
    for (const std::string label : {"_zove-dozez", "_tcp", "local"}) {
        expected.push_back(static_cast<uint8_t>(label.size()));
        expected.insert(expected.end(), label.begin(), label.end());
    }
    expected.push_back(0);
    EXPECT_EQ(reconfirmRecordData(name), expected);
    // The byte after the instance label is 11, the length of "_zove-dozez".
    EXPECT_EQ(reconfirmRecordData(name)[name.size() + 1], 11);
}

TEST(BonjourHelperRulesTest, RegistrationKeysAndSubtypes) {
    // The key is the text before the first colon, or the whole name when there is none.
    EXPECT_EQ(registrationKey("zove.dmgr:U1:h:4"), "zove.dmgr");
    EXPECT_EQ(registrationKey("plain"), "plain");
    // The subtype is empty when its name is empty or the second argument is exactly "yes"; "YES"
    // does not suppress it.
    EXPECT_EQ(browseSubtype("", "no"), "");
    EXPECT_EQ(browseSubtype("abc", "yes"), "");
    EXPECT_EQ(browseSubtype("abc", "no"), "_abc._sub._zove-dozez._tcp");
    EXPECT_EQ(browseSubtype("abc", "YES"), "_abc._sub._zove-dozez._tcp");
    // A 300-character subtype name is cut so the whole subtype string is 254 characters.
    EXPECT_EQ(browseSubtype(std::string(300, 'a'), "no").size(), 254u);
}

TEST(BonjourHelperRulesTest, TxtEntriesInAndOut) {
    // The embedded NUL makes the "x" entry seven bytes long, so the parser sees bytes after it.
    const std::vector<std::string> in = {"u=U1", "n=Living Room", "t=5", std::string("x=ab\0cd", 7), "noequals",
                                         "=novalue", "u=second", "e="};
    const TxtMap txt = txtFromEntries(in);
    // The value is cut at the NUL ("ab"), entries without "=" or with an empty key are dropped,
    // the first "u" wins over "u=second", and "e=" keeps an empty value.
    EXPECT_EQ(txt, (TxtMap{{"u", "U1"}, {"n", "Living Room"}, {"t", "5"}, {"x", "ab"}, {"e", ""}}));
    // An empty key is dropped on output, and an empty value is written as "key=".
    EXPECT_EQ(txtToEntries(TxtMap{{"", "dropped"}, {"at", ""}, {"u", "U1"}}),
              (std::vector<std::string>{"at=", "u=U1"}));
}

TEST(BonjourHelperRulesTest, SightingsCountInterfacesAndProtocols) {
    BrowseSightings sightings;
    // add returns true only for a name's first sighting; a repeat of the same interface and
    // protocol changes nothing.
    EXPECT_TRUE(sightings.add("a", 2, 0));
    EXPECT_FALSE(sightings.add("a", 2, 1));
    EXPECT_FALSE(sightings.add("a", 2, 0));
    EXPECT_EQ(sightings.protocols("a"), (std::set<int32_t>{0, 1}));
    EXPECT_FALSE(sightings.remove("a", 2, 0));
    // Removing an unknown name returns false.
    EXPECT_FALSE(sightings.remove("b", 2, 0));
    EXPECT_TRUE(sightings.remove("a", 2, 1));
    EXPECT_TRUE(sightings.protocols("a").empty());
    // Once all sightings are removed, the name counts as new again.
    EXPECT_TRUE(sightings.add("a", 3, 0));
}

} // namespace
