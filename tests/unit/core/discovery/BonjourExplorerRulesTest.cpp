/*
 * Tests the pure rules behind the Bonjour explorer, each called directly on values built in the
 * test, with no helper or network. It checks the TXT record and instance name announced for the
 * local device, the instance counter that wraps at a limit, the conversion of a resolved TXT
 * record into a Device, and the verdict on whether a resolved announcement is fetched. phoneInfo
 * gives the first two tests one shared publish description.
 */
#include "core/discovery/BonjourExplorerRules.h"
#include "core/discovery/MdnsPublishInfo.h"

#include "sdk/thrift/core/ServiceDescriptions.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace tidelink::service;

// The services hash is fourteen characters, but the instance names expected below carry only its
// first ten.
MdnsPublishInfo phoneInfo() {
    MdnsPublishInfo info;
    info.description = DeviceManagerDescription();
    info.device.friendlyName = "Phone";
    info.device.uuid = "PHONEUUID";
    info.device.deviceType = 7;
    info.servicesHash = "abcdefghijKLMN";
    return info;
}

TEST(BonjourExplorerRulesTest, TxtRecordOfThisDevice) {
    // The 16016 given here is expected to come back as the sp entry. at, c and fy are expected
    // even when their values are empty.
    const TxtRecord txt = makeTxtRecord(phoneInfo(), 16016);
    const TxtRecord expected = {{"tr", "tcp"}, {"dpv", "1"}, {"n", "Phone"}, {"u", "PHONEUUID"}, {"t", "7"},
                                {"at", ""},    {"c", ""},    {"fy", ""},     {"mv", "2"},       {"a", "0"},
                                {"v", "2"},    {"s", "0"},   {"f", "0"},     {"sn", "DeviceManager"}, {"sp", "16016"}};
    EXPECT_EQ(txt, expected);
}

TEST(BonjourExplorerRulesTest, InstanceNames) {
    MdnsPublishInfo info = phoneInfo();
    // The name is the service id, the uuid, the cut-down hash and the counter, joined by colons,
    // with no padding of the counter.
    EXPECT_EQ(makeInstanceName(info, 0), "zove.dmgr:PHONEUUID:abcdefghij:0");
    EXPECT_EQ(makeInstanceName(info, 1000000), "zove.dmgr:PHONEUUID:abcdefghij:1000000");
    info.servicesHash.clear();
    // With no services hash the name is just the service id, and the counter is dropped.
    EXPECT_EQ(makeInstanceName(info, 5), "zove.dmgr");
}

TEST(BonjourExplorerRulesTest, InstanceCounterRunsUpToTheLimitThenZero) {
    // Pairs of current value and expected next value for a limit of 1000000: a step of one below
    // the limit, and zero at the limit or for a negative value.
    const int32_t cases[][2] = {{0, 1}, {999999, 1000000}, {1000000, 0}, {-1, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(advanceInstanceCounter(c[0], 1000000), c[1]) << c[0];
    }
    // nextInstanceCounter keeps state across calls and other tests may already have moved it, so
    // only the step between two calls in a row is checked.
    const int32_t first = nextInstanceCounter();
    EXPECT_EQ(nextInstanceCounter(), advanceInstanceCounter(first, 1000000));
}

TEST(BonjourExplorerRulesTest, DeviceFromTxtRecord) {
    // The smallest record, with only u. The port argument 4000 becomes the unsecure port, and a
    // missing sp still sets the secure port, to 0. An empty IPv6 argument leaves ipv6 unset, and
    // capabilities are set even with no entries.
    const Device bare = deviceFromTxtRecord({{"u", "TV1"}}, "10.77.0.2", "", 4000);
    EXPECT_EQ(bare.uuid, "TV1");
    EXPECT_EQ(bare.deviceType, 0);
    EXPECT_FALSE(bare.__isset.accountHint);
    ASSERT_TRUE(bare.exInfo.__isset.capabilities);
    EXPECT_TRUE(bare.exInfo.capabilities.entries.empty());
    const Route& route = bare.routes.at("inet");
    EXPECT_EQ(route.ipv4, "10.77.0.2");
    EXPECT_FALSE(route.__isset.ipv6);
    EXPECT_EQ(route.unsecurePort, 4000);
    EXPECT_TRUE(route.__isset.securePort);
    EXPECT_EQ(route.securePort, 0);

    // Every optional key is present. An empty at still sets accountHint, ad becomes the
    // zove-device-type capability, and sp overrides the zero secure port.
    const Device full = deviceFromTxtRecord(
        {{"u", "TV1"}, {"n", "Living Room"}, {"t", "5"}, {"at", ""}, {"fy", "f"}, {"c", "c1"}, {"ad", "tv"}, {"sp", "4001"}},
        "10.77.0.2", "2001:db8::2", 4000);
    EXPECT_EQ(full.friendlyName, "Living Room");
    EXPECT_EQ(full.deviceType, 5);
    EXPECT_TRUE(full.__isset.accountHint);
    EXPECT_EQ(full.familyHint, "f");
    EXPECT_EQ(full.cdsId, "c1");
    EXPECT_EQ(full.exInfo.capabilities.entries, (std::map<std::string, std::string>{{"zove-device-type", "tv"}}));
    EXPECT_EQ(full.routes.at("inet").ipv6, "2001:db8::2");
    EXPECT_EQ(full.routes.at("inet").securePort, 4001);

    // A type that is not a number, or an empty sp, makes the conversion throw instead of
    // defaulting.
    EXPECT_THROW(deviceFromTxtRecord({{"u", "TV1"}, {"t", "tv"}}, "10.77.0.2", "", 4000), std::runtime_error);
    EXPECT_THROW(deviceFromTxtRecord({{"u", "TV1"}, {"sp", ""}}, "10.77.0.2", "", 4000), std::runtime_error);
}

TEST(BonjourExplorerRulesTest, WhichAnnouncementsAreTaken) {
    // The base facts describe a foreign device at another address, which is fetched. Each case
    // changes one or two fields of a copy.
    AnnouncementFacts base;
    base.ipv4 = "10.77.0.2";
    base.port = 4000;
    base.serviceId = "zove.dmgr";
    base.nameUuid = "TV1";
    base.txt = {{"u", "TV1"}};
    base.localUuid = "PHONE";
    base.localIpv4 = "10.77.0.1";
    struct Case {
        const char* what;
        void (*change)(AnnouncementFacts&);
        AnnouncementVerdict expected;
    };
    const Case cases[] = {
        {"another device", [](AnnouncementFacts&) {}, AnnouncementVerdict::Fetch},
        {"loopback", [](AnnouncementFacts& f) { f.ipv4 = "127.0.0.1"; }, AnnouncementVerdict::Loopback},
        {"other loopback", [](AnnouncementFacts& f) { f.ipv4 = "127.0.0.2"; }, AnnouncementVerdict::Fetch},
        {"player id", [](AnnouncementFacts& f) { f.serviceId = "zove.thin.pl"; }, AnnouncementVerdict::OtherService},
        {"longer id", [](AnnouncementFacts& f) { f.serviceId = "zove.dmgrx"; }, AnnouncementVerdict::OtherService},
        {"txt uuid differs", [](AnnouncementFacts& f) { f.txt["u"] = "TV2"; }, AnnouncementVerdict::UuidMismatch},
        {"txt uuid missing", [](AnnouncementFacts& f) { f.txt.clear(); }, AnnouncementVerdict::UuidMismatch},
        {"empty uuid", [](AnnouncementFacts& f) { f.nameUuid = f.txt["u"] = ""; }, AnnouncementVerdict::UuidMismatch},
        {"own", [](AnnouncementFacts& f) { f.nameUuid = f.txt["u"] = "PHONE"; f.ipv4 = "10.77.0.1"; },
         AnnouncementVerdict::OwnDevice},
        {"own uuid elsewhere", [](AnnouncementFacts& f) { f.nameUuid = f.txt["u"] = "PHONE"; },
         AnnouncementVerdict::ForeignOwnUuid},
        {"port 0", [](AnnouncementFacts& f) { f.port = 0; }, AnnouncementVerdict::BadPort},
        {"port 65536", [](AnnouncementFacts& f) { f.port = 65536; }, AnnouncementVerdict::BadPort},
        {"port 65535", [](AnnouncementFacts& f) { f.port = 65535; }, AnnouncementVerdict::Fetch},
    };
    for (const Case& c : cases) {
        // A copy for each case, so one case's change does not carry into the next.
        AnnouncementFacts facts = base;
        c.change(facts);
        EXPECT_EQ(judgeAnnouncement(facts), c.expected) << c.what;
    }
}

} // namespace
