/*
 * Tests for ServiceEndpoint: how extended info is built from a device and a description, when two
 * endpoints count as the same, the helper that lists endpoints missing from another list, the JSON
 * form, and IdFilter's exact sid match. The helpers tv and player build one baseline device and
 * one baseline description, and each test changes a copy of them.
 */
#include "tideplay/core/ServiceEndpoint.h"
#include "tideplay/core/ServiceEndpointFilter.h"

#include "sdk/thrift/core/RecordRules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using tideplay::IdFilter;
using tideplay::ServiceEndpoint;
using tidelink::service::Description;
using tidelink::service::Device;
using tidelink::service::makeInetRoute;

// The uuid and IPv4 address are parameters so that list tests can build endpoints that differ only
// by uuid. The single "inet" route has its securePort field set, which the RouteFieldUnset case
// later clears.
Device tv(const std::string& uuid = "TV-1", const std::string& ipv4 = "10.0.0.2") {
    Device device;
    device.friendlyName = "Living room";
    device.uuid = uuid;
    device.__set_routes({{"inet", makeInetRoute(ipv4, "", 4000, 4001)}});
    return device;
}

// appData is set with __set_ so that its isset flag is on; the bare case below clears that flag to
// see what an unset appData gives.
Description player() {
    Description d;
    d.sid = "zove.thin.pl";
    d.friendlyName = "Player";
    d.accessLevel = 1;
    d.version = 3;
    d.__set_appData("app");
    return d;
}

TEST(ServiceEndpoint, ExtendedInfoFromDeviceAndDescription) {
    Device device = tv();
    tidelink::service::ExtendedInfo info;
    tidelink::service::Dictionary capabilities;
    // The capability "zove-device-type" is expected to appear under the key "deviceDovavaType".
    // "tcommDeviceSerial" keeps its own name.
    capabilities.entries = {{"zove-device-type", "TVX"}, {"tcommDeviceSerial", "SN1"}};
    info.__set_capabilities(capabilities);
    device.__set_exInfo(info);
    ServiceEndpoint endpoint(device, player());
    const auto& extended = endpoint.getExtendedInfo();
    EXPECT_EQ(extended.get("appData"), "app");
    EXPECT_EQ(extended.get("deviceDovavaType"), "TVX");
    EXPECT_EQ(extended.get("tcommDeviceSerial"), "SN1");
    EXPECT_EQ(extended.get("deviceIPv4Address"), "10.0.0.2");
    EXPECT_EQ(extended.get("deviceFriendlyName"), "Living room");

    // A device with only a uuid has no routes and no exInfo, so the IPv4 and device type keys are
    // absent. appData is still present with an empty value even though its isset flag is off. get
    // on an unknown key returns "" rather than failing.
    Device bare;
    bare.uuid = "X";
    Description noData = player();
    noData.__isset.appData = false;
    ServiceEndpoint plain(bare, noData);
    EXPECT_TRUE(plain.getExtendedInfo().has("appData"));
    EXPECT_EQ(plain.getExtendedInfo().get("appData"), "");
    EXPECT_FALSE(plain.getExtendedInfo().has("deviceIPv4Address"));
    EXPECT_FALSE(plain.getExtendedInfo().has("deviceDovavaType"));
    EXPECT_EQ(plain.getExtendedInfo().get("missing"), "");

    // The third argument supplies extended info: the device type comes from `endpoint` even though
    // `bare` has no capabilities.
    ServiceEndpoint copied(bare, noData, endpoint);
    EXPECT_EQ(copied.getExtendedInfo().get("deviceDovavaType"), "TVX");
}

// `change` edits the device and description after `original` was built from them. `matches` is the
// expected result of comparing the two endpoints.
struct MatchCase {
    const char* name;
    std::function<void(Device&, Description&)> change;
    bool matches;
};

class EndpointMatch : public testing::TestWithParam<MatchCase> {};

// Both directions are checked, so the rule must be symmetric. This matters for the one-sided cases
// such as MinVersionSetOnOneSide and ExtraRoute.
TEST_P(EndpointMatch, SameEndpointRule) {
    Device device = tv();
    Description description = player();
    ServiceEndpoint original(device, description);
    GetParam().change(device, description);
    ServiceEndpoint changed(device, description);
    EXPECT_EQ(original.matches(changed), GetParam().matches);
    EXPECT_EQ(changed.matches(original), GetParam().matches);
}

// Only appData and the device's friendly name may differ between matching endpoints. Any change to
// the uuid, the service fields, minSupportedVersion, or any route field, its isset flag, or the
// set of routes makes them different. Each case name becomes the test's name, so it must be a
// valid gtest identifier.
INSTANTIATE_TEST_SUITE_P(
    Table, EndpointMatch,
    testing::Values(
        MatchCase{"Unchanged", [](Device&, Description&) {}, true},
        MatchCase{"AppData", [](Device&, Description& d) { d.appData = "other"; }, true},
        MatchCase{"FriendlyNameOfDevice", [](Device& v, Description&) { v.friendlyName = "Kitchen"; }, true},
        MatchCase{"Uuid", [](Device& v, Description&) { v.uuid = "TV-2"; }, false},
        MatchCase{"Sid", [](Device&, Description& d) { d.sid = "zove.tp.install"; }, false},
        MatchCase{"ServiceName", [](Device&, Description& d) { d.friendlyName = "P2"; }, false},
        MatchCase{"AccessLevel", [](Device&, Description& d) { d.accessLevel = 2; }, false},
        MatchCase{"Security", [](Device&, Description& d) { d.security = 9; }, false},
        MatchCase{"Flags", [](Device&, Description& d) { d.flags = 1; }, false},
        MatchCase{"Version", [](Device&, Description& d) { d.version = 4; }, false},
        MatchCase{"MinVersionSetOnOneSide", [](Device&, Description& d) { d.__set_minSupportedVersion(1); }, false},
        MatchCase{"RouteAddress", [](Device& v, Description&) { v.routes["inet"].ipv4 = "10.0.0.3"; }, false},
        MatchCase{"RouteFieldUnset", [](Device& v, Description&) { v.routes["inet"].__isset.securePort = false; },
                  false},
        MatchCase{"ExtraRoute", [](Device& v, Description&) { v.routes["cloud"] = tidelink::service::Route(); },
                  false}),
    [](const testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

// The result keeps the first list's order and drops the endpoints that appear in the second. For
// {A,B,C} minus {B} that gives A, then C. When the first list is a subset of the second, the
// result is empty.
TEST(ServiceEndpoint, ListDifferencesKeepOrder) {
    ServiceEndpoint a(tv("A"), player());
    ServiceEndpoint b(tv("B"), player());
    ServiceEndpoint c(tv("C"), player());
    auto removed = tideplay::endpointsMissingFrom({a, b, c}, {b});
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].getDeviceUuid(), "A");
    EXPECT_EQ(removed[1].getDeviceUuid(), "C");
    EXPECT_TRUE(tideplay::endpointsMissingFrom({b}, {a, b, c}).empty());
}

// The JSON text is compared exactly, spacing included. The key is "appdata" in lower case. The
// device's friendly name and routes do not appear; only its uuid does.
TEST(ServiceEndpoint, JsonFormInFieldOrder) {
    Description description = player();
    description.flags = 2;
    description.security = 1;
    ServiceEndpoint endpoint(tv(), description);
    EXPECT_EQ(endpoint.toJson(),
              R"({ "sid": "zove.thin.pl", "flags": 2, "appdata": "app", "security": 1, "accessLevel": 1, )"
              R"("version": 3, "uuid": "TV-1" })");
}

TEST(IdFilter, MatchesSidByteForByte) {
    IdFilter filter("zove.thin.pl");
    Description description = player();
    EXPECT_TRUE(filter.matches(ServiceEndpoint(tv(), description)));
    // A trailing space, a different case, a prefix and an empty sid each fail, so the comparison
    // is exact.
    for (const char* other : {"zove.thin.pl ", "Zove.thin.pl", "zove.thin", ""}) {
        description.sid = other;
        EXPECT_FALSE(filter.matches(ServiceEndpoint(tv(), description))) << other;
    }
    // The criteria list is {0} and the service ids hold exactly the one sid given.
    EXPECT_EQ(filter.getCriteria(), std::vector<int32_t>{0});
    EXPECT_EQ(filter.getServiceIds(), std::vector<std::string>{"zove.thin.pl"});
}

} // namespace
