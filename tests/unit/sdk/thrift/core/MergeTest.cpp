/*
 * Tests the merge overloads, which copy the incoming record's values into the target and return
 * whether anything changed, and the log lines they write under the "thrift-utils" tag. Each check
 * opens its own LogCapture, so only the lines from that merge are compared. The cases run from
 * single texts and numbers up through Description, Device with its routes and extended info, and
 * Dictionary. They end with records whose identities differ, which must abort the process.
 */
#include "RecordTestSupport.h"

#include "sdk/thrift/core/ThriftTypeUtils.h"

#include <gtest/gtest.h>

using namespace tidelink::service;
using recordtest::LogCapture;
using tidelink::base::hashForLog;

namespace {

constexpr char kTag[] = "thrift-utils";

// An empty text or a zero never replaces the target, and an equal value changes nothing. Any other
// incoming value is taken and logged as "merged: from <incoming> to <old>", incoming first, so "b"
// merged into "a" logs "merged: from b to a".
TEST(FieldMerge, EmptyAndZeroNeverOverwrite) {
    struct TextCase {
        std::string target, incoming;
        bool changed;
        std::vector<std::string> log;
    };
    const TextCase texts[] = {
        {"a", "", false, {}},
        {"a", "a", false, {}},
        {"a", "b", true, {"merged: from b to a"}},
        {"", "b", true, {"merged: from b to "}},
    };
    for (const TextCase& c : texts) {
        LogCapture capture;
        std::string target = c.target;
        EXPECT_EQ(merge(target, c.incoming), c.changed) << c.target << "<-" << c.incoming;
        EXPECT_EQ(target, c.changed ? c.incoming : c.target);
        EXPECT_EQ(capture.texts(kTag), c.log);
    }

    struct NumberCase {
        int32_t target, incoming;
        bool changed;
        std::vector<std::string> log;
    };
    const NumberCase numbers[] = {
        {5, 0, false, {}},
        {5, 5, false, {}},
        {5, -1, true, {"merged: from -1 to 5"}},
        {0, 7, true, {"merged: from 7 to 0"}},
    };
    // Each number case runs through both the int32_t and the int16_t overload, so its expected
    // lines must appear twice. -1 is merged like any nonzero value, and every value here fits in
    // 16 bits.
    for (const NumberCase& c : numbers) {
        LogCapture capture;
        int32_t wide = c.target;
        auto narrow = static_cast<int16_t>(c.target);
        EXPECT_EQ(merge(wide, c.incoming), c.changed);
        EXPECT_EQ(merge(narrow, static_cast<int16_t>(c.incoming)), c.changed);
        EXPECT_EQ(wide, c.changed ? c.incoming : c.target);
        EXPECT_EQ(narrow, wide);
        std::vector<std::string> twice = c.log;
        twice.insert(twice.end(), c.log.begin(), c.log.end());
        EXPECT_EQ(capture.texts(kTag), twice);
    }
}

TEST(DescriptionMerge, TakesIncomingValuesAndMarksOptionalFieldsSet) {
    Description stored;
    stored.sid = "s";
    stored.friendlyName = "old";
    stored.accessLevel = 1;
    stored.version = 1;

    Description seen;
    seen.sid = "s";
    seen.accessLevel = 3;
    seen.security = 9;
    seen.version = 1;
    seen.minSupportedVersion = 2;  // flag clear: still taken
    seen.__set_appData("x");

    // stored keeps "old" because seen's friendlyName is empty, and version 1 equals 1.
    // minSupportedVersion is copied although seen never set its flag, and the merge sets that flag
    // on stored.
    EXPECT_TRUE(merge(stored, seen));
    EXPECT_EQ(stored.friendlyName, "old");
    EXPECT_EQ(stored.accessLevel, 3);
    EXPECT_EQ(stored.security, 9);
    EXPECT_EQ(stored.version, 1);
    EXPECT_TRUE(stored.__isset.minSupportedVersion);
    EXPECT_EQ(stored.minSupportedVersion, 2);
    EXPECT_TRUE(stored.__isset.appData);
    EXPECT_EQ(stored.appData, "x");
    EXPECT_EQ(toServiceHashString(stored),
              "Description(sid:s, friendlyName:old, accessLevel:3, security:9, flags:0, version:1, "
              "minSupportedVersion:2, appData:x)");

    // Merging an equal copy returns false and changes nothing, so a second merge of the same
    // record does nothing.
    const Description again = stored;
    EXPECT_FALSE(merge(stored, again));
    EXPECT_EQ(stored, again);
}

// deviceType and extProtocolVersion differ, yet merge reports no change and logs nothing: it
// leaves these fields as they are.
TEST(DeviceMerge, IdentityAndUntouchedFields) {
    Device stored;
    stored.uuid = "U";
    stored.deviceType = DeviceType::PHONE;
    stored.__set_extProtocolVersion(1);
    Device seen = stored;
    seen.deviceType = DeviceType::SET_TOP_BOX;
    seen.extProtocolVersion = 2;

    LogCapture capture;
    EXPECT_FALSE(merge(stored, seen));
    EXPECT_EQ(stored.deviceType, DeviceType::PHONE);
    EXPECT_EQ(stored.extProtocolVersion, 1);
    EXPECT_TRUE(capture.texts(kTag).empty());
}

// Routes merge field by field within a channel. Stored's inet route keeps its ipv6 because the
// incoming one is empty, and it gains ipv4 and both ports. The cloud channel, absent from stored,
// is added whole.
TEST(DeviceMerge, RoutesTextsAndDetailsLandSetAndVisible) {
    Device stored;
    stored.uuid = "U";
    stored.__set_routes({{"inet", makeInetRoute("", "fe80::1", 0, 0)}});

    Device seen;
    seen.uuid = "U";
    seen.friendlyName = "TV";
    seen.familyHint = "family";  // flag clear: still taken
    seen.__set_routes({{"inet", makeInetRoute("10.0.0.2", "", 16000, 16016)}, {"cloud", makeHardwareRoute("m")}});
    ExtendedInfo info;
    info.manufacturer = "maker";
    info.capabilities.entries["dev.audio.support"] = "true";
    seen.__set_exInfo(info);

    LogCapture capture;
    EXPECT_TRUE(merge(stored, seen));

    EXPECT_EQ(stored.friendlyName, "TV");
    EXPECT_TRUE(stored.__isset.familyHint);
    // seen's accountHint is empty, so nothing is taken and its flag stays clear.
    EXPECT_FALSE(stored.__isset.accountHint);
    const Route& inet = stored.routes.at("inet");
    EXPECT_TRUE(inet.__isset.ipv4);
    EXPECT_EQ(inet.ipv4, "10.0.0.2");
    EXPECT_EQ(inet.ipv6, "fe80::1");
    EXPECT_EQ(inet.unsecurePort, 16000);
    EXPECT_EQ(inet.securePort, 16016);
    EXPECT_EQ(stored.routes.at("cloud"), makeHardwareRoute("m"));
    EXPECT_TRUE(stored.__isset.exInfo);
    EXPECT_EQ(stored.exInfo.manufacturer, "maker");
    EXPECT_TRUE(stored.exInfo.__isset.capabilities);
    EXPECT_EQ(stored.exInfo.capabilities.entries.at("dev.audio.support"), "true");
    EXPECT_EQ(toString(stored), " (U)  [cloud : mac/m, ]  [inet : ipv4/" + hashForLog("10.0.0.2") + ", ipv6/" +
                                    hashForLog("fe80::1") + ", port/16000, secport/16016, ]");

    // Addresses reach the log only hashed.
    const std::vector<std::string> expectedLog = {
        "merged: from TV to ",
        "merged: from family to ",
        "merged: adding route cloud: mac/m, ",
        "merged: from " + hashForLog("10.0.0.2") + " to ",
        "merged: from 16000 to 0",
        "merged: from 16016 to 0",
        "merged: from maker to ",
        "Merging into dictionary dev.audio.support:true",
    };
    // ipv6 has no line because stored kept its own value; the dictionary entry is logged with its
    // key and value.
    EXPECT_EQ(capture.texts(kTag), expectedLog);

    const Device merged = stored;
    EXPECT_FALSE(merge(stored, merged));
}

// Every incoming entry is logged, even one equal to the stored entry. The result is true only for
// a new value, a new key or a nonzero differing version; an empty Dictionary, with version 0,
// changes nothing.
TEST(DictionaryMerge, EqualEntriesChangeNothingButAreLogged) {
    struct Case {
        const char* name;
        Dictionary incoming;
        bool changed;
    };
    Dictionary stored;
    stored.version = 1;
    stored.entries = {{"a", "1"}, {"b", "2"}};
    Dictionary newValue = stored;
    newValue.entries["b"] = "3";
    Dictionary newKey;
    newKey.entries["c"] = "4";
    Dictionary newVersion;
    newVersion.version = 2;
    const Case cases[] = {
        {"same entries", stored, false},
        {"other value", newValue, true},
        {"new key", newKey, true},
        {"only a version", newVersion, true},
        {"empty", Dictionary(), false},
    };
    for (const Case& c : cases) {
        Dictionary target = stored;
        LogCapture capture;
        EXPECT_EQ(merge(target, c.incoming), c.changed) << c.name;
        size_t entryLines = 0;
        for (const std::string& line : capture.texts(kTag)) {
            // rfind from position 0 can match only at the start, so this counts the lines that
            // begin with the prefix.
            entryLines += line.rfind("Merging into dictionary ", 0) == 0;
        }
        EXPECT_EQ(entryLines, c.incoming.entries.size()) << c.name;
        for (const auto& [key, value] : c.incoming.entries) {
            EXPECT_EQ(target.entries.at(key), value) << c.name;
        }
    }
}

// A different sid or uuid kills the process, and the pattern matched against its error output is
// the compared condition. The threadsafe style runs the test again in a fresh process for the
// child.
TEST(RecordMergeDeathTest, MismatchedIdentityAbortsInEveryBuild) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Description service;
    service.sid = "a";
    Description other;
    other.sid = "b";
    EXPECT_DEATH(merge(service, other), "targetDescription.sid == fromDescription.sid");

    Device device;
    device.uuid = "a";
    Device stranger;
    stranger.uuid = "b";
    EXPECT_DEATH(merge(device, stranger), "targetDevice.uuid == fromDevice.uuid");
}

} // namespace
