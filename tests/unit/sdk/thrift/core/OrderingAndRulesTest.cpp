/*
 * Tests the ordering operators that let Description and DeviceCallback serve as std::set keys. It
 * also tests the small rule functions over security, access level and flag bits, the route makers'
 * isset flags and the ready-made shared records. Descriptions order by sid as unsigned bytes, then
 * by version as a number, ignoring every other field. Callbacks order by device uuid first, then
 * by their service description.
 */
#include "sdk/thrift/core/ThriftTypeUtils.h"

#include <gtest/gtest.h>

#include <set>

using namespace tidelink::service;

namespace {

// Assigns fields directly, so no isset flag is set; only sid and version matter to the ordering.
Description service(const std::string& sid, int16_t version, const std::string& name = "") {
    Description description;
    description.sid = sid;
    description.version = version;
    description.friendlyName = name;
    return description;
}

DeviceCallback callback(const std::string& uuid, const Description& description) {
    DeviceCallback value;
    value.device.uuid = uuid;
    value.callbackService = description;
    return value;
}

TEST(RecordOrdering, DescriptionsBySidThenVersion) {
    struct Case {
        Description a, b;
        bool less;
    };
    // Versions compare as numbers, so 2 sorts before 10, and the byte 0x80 (128) sorts after 'z'
    // (122) because bytes compare unsigned. Two descriptions that differ only in name are neither
    // less than the other.
    const Case cases[] = {
        {service("s", 2), service("s", 10), true},
        {service("s", 10), service("s", 2), false},
        {service("s", -1), service("s", 1), true},
        {service("s", 2, "x"), service("s", 2, "y"), false},
        {service("ab", 9), service("abc", 1), true},     // a proper prefix first
        {service("z", 1), service("\x80", 1), true},     // bytes compare unsigned
        {service("b", 1), service("a", 9), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a < c.b, c.less) << c.a.sid << "/" << c.a.version << " < " << c.b.sid << "/" << c.b.version;
    }

    // Two of the entries differ only in name, so the set holds two, and the smaller version comes
    // first.
    std::set<Description> set = {service("s", 10), service("s", 2), service("s", 2, "other name")};
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set.begin()->version, 2);
}

// The uuid decides before the service: "a" with z/9 sorts before "b" with a/1.
TEST(RecordOrdering, CallbacksByDeviceThenService) {
    EXPECT_TRUE(callback("a", service("z", 9)) < callback("b", service("a", 1)));
    EXPECT_TRUE(callback("a", service("s", 1)) < callback("a", service("s", 2)));
    EXPECT_FALSE(callback("a", service("s", 1)) < callback("a", service("s", 1)));
    std::set<DeviceCallback> set = {callback("u", service("s", 1)), callback("u", service("s", 1))};
    EXPECT_EQ(set.size(), 1u);
}

TEST(RecordRules, Predicates) {
    struct SecurityCase {
        int32_t security;
        bool external, authenticatedExternal;
    };
    // Values with bit 1 set (1, 9, 13) require external encryption, and 8 alone does not. The
    // authenticated form holds only for 9 and 13, which also have bit 8.
    for (const SecurityCase& c : std::initializer_list<SecurityCase>{
             {0, false, false}, {1, true, false}, {8, false, false}, {9, true, true}, {13, true, true}}) {
        Description d;
        d.security = c.security;
        EXPECT_EQ(requiresExternalEncryption(d), c.external) << c.security;
        EXPECT_EQ(requiresAuthenticatedExternalEncryption(d), c.authenticatedExternal) << c.security;
    }

    struct AccessCase {
        int32_t accessLevel;
        bool isPrivate;
        int32_t authLevel;
    };
    // Bits 8, 16 and 32 make a level private, while 3 and 64 do not. 8|32 gives auth level 100,
    // the same as 8 alone, and 16 combined with 32 or 128 gives 1000 rather than 32's 1337.
    for (const AccessCase& c : std::initializer_list<AccessCase>{{0, false, 0},
                                                                  {3, false, 0},
                                                                  {64, false, 0},
                                                                  {8, true, 100},
                                                                  {8 | 32, true, 100},
                                                                  {16 | 32, true, 1000},
                                                                  {32, true, 1337},
                                                                  {128 | 16, true, 1000}}) {
        Description d;
        d.accessLevel = c.accessLevel;
        EXPECT_EQ(isPrivateAccessLevel(d), c.isPrivate) << c.accessLevel;
        EXPECT_EQ(authLevelForAccessLevel(c.accessLevel), c.authLevel) << c.accessLevel;
    }

    // -1 has every bit set, so it allows direct connection; 15 lacks bit 16 and 31 has it.
    for (int32_t flags : {0, 15, 16, 31, -1}) {
        Description d;
        d.flags = flags;
        EXPECT_EQ(allowsDirectConnection(d), (flags & 16) != 0) << flags;
    }
}

// makeInetRoute flags an address only when its text is non-empty but always flags both ports, even
// at zero. makeHardwareRoute flags the hardware address even when it is empty.
TEST(RecordRules, RouteMakersSetOnlyWhatTheyStore) {
    const Route both = makeInetRoute("10.0.0.2", "fe80::1", 1, 2);
    EXPECT_TRUE(both.__isset.ipv4 && both.__isset.ipv6 && both.__isset.unsecurePort && both.__isset.securePort);
    EXPECT_FALSE(both.__isset.hardwareAddr || both.__isset.uri);

    const Route none = makeInetRoute("", "", 0, 0);
    EXPECT_FALSE(none.__isset.ipv4 || none.__isset.ipv6);
    EXPECT_TRUE(none.__isset.unsecurePort && none.__isset.securePort);

    const Route hardware = makeHardwareRoute("");
    EXPECT_TRUE(hardware.__isset.hardwareAddr);
    EXPECT_FALSE(hardware.__isset.ipv4 || hardware.__isset.unsecurePort || hardware.__isset.securePort);
}

// The filter and the token carry values with every flag clear. emptyAuthToken and
// TidelinkConstants::get each return one shared object on every call, and the key name for appData
// is lowercase.
TEST(ReadyMadeRecords, ValuesAndFlags) {
    const InitializedDescriptionFilter filter("zove.thin.pl");
    DescriptionFilter expected;
    expected.sid = "zove.thin.pl";
    EXPECT_EQ(static_cast<const DescriptionFilter&>(filter), expected);
    EXPECT_FALSE(filter.__isset.sid || filter.__isset.device || filter.__isset.unavailable);

    const AuthTokenInitializer token;
    EXPECT_EQ(token.nonce, 3735928559);
    EXPECT_FALSE(token.__isset.hashedSecret || token.__isset.nonce || token.__isset.verifiedData);
    EXPECT_EQ(&emptyAuthToken(), &emptyAuthToken());
    EXPECT_EQ(emptyAuthToken(), token);
    EXPECT_EQ(emptyDescription(), Description());

    const TidelinkConstants& constants = TidelinkConstants::get();
    EXPECT_EQ(&constants, &TidelinkConstants::get());
    EXPECT_TRUE(constants.registrarDescription.__isset.sid);
    EXPECT_EQ(constants.registrarDescription.sid, RegistrarDescription().sid);
    EXPECT_EQ(constants.registrarDescription.accessLevel, RegistrarDescription().accessLevel);
    EXPECT_EQ(constants.registrarDescription.version, RegistrarDescription().version);
    EXPECT_EQ(constants.registrarDescription.friendlyName, "");

    const DescriptionKeyNames& keys = DescriptionKeyNames::get();
    EXPECT_EQ((std::vector<std::string>{keys.uuid, keys.sid, keys.accessLevel, keys.security, keys.flags, keys.version,
                                        keys.appData}),
              (std::vector<std::string>{"uuid", "sid", "accessLevel", "security", "flags", "version", "appdata"}));
}

} // namespace
