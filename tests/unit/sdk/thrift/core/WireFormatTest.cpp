// Wire bytes typed by hand from the binary protocol: field = type(1) id(2),
// string = length(4) bytes, i16/i32/i64 big-endian, map = key type(1) value
// type(1) count(4), struct ends with 00. Types: 06 i16, 08 i32, 0a i64,
// 0b string, 0c struct, 0d map, 0f list.

#include "RecordTestSupport.h"

#include "sdk/thrift/core/ThriftTypeUtils.h"

#include <gtest/gtest.h>
#include <thrift/transport/TTransportException.h>

using namespace tidelink::service;
using recordtest::bytes;
using recordtest::decodeInto;
using recordtest::encode;
using recordtest::hex;

namespace {

// A default Description writes ids 1 to 4, 6 and 7 with zero values or empty strings, and never id
// 5.
const char kNewDescription[] =
    "0b 0001 00000000"  // sid
    "0b 0002 00000000"  // friendlyName
    "08 0003 00000000"  // accessLevel
    "06 0004 0000"      // version
    "08 0006 00000000"  // security
    "08 0007 00000000"  // flags
    "00";

// Left without the stop byte so cases can append optional fields, such as routes, before the
// closing 00.
const char kNewDevice[] =
    "0b 0001 00000000"  // friendlyName
    "0b 0002 00000000"  // uuid
    "08 0003 00000000"; // deviceType, no stop: callers append

// Keys are inserted out of wire order, so the golden bytes show the order comes from the std::map.
// Uppercase "Z" sorts before "cloud" and "inet", and the two-byte UTF-8 key, whose first byte is
// above ASCII, comes last.
Device deviceWithRoutesInFillOrder() {
    Device device;
    device.friendlyName = "F";
    device.uuid = "U";
    device.deviceType = DeviceType::PHONE;
    std::map<std::string, Route> routes;
    routes["inet"] = Route();
    routes["cloud"] = Route();
    routes["\xc3\xa9"] = Route();  // above every ASCII byte
    routes["Z"] = Route();
    device.__set_routes(routes);
    return device;
}

DeviceCallback newDeviceCallback() {
    return DeviceCallback();
}

// name is printed on failure to identify which expected byte string differed.
struct GoldenCase {
    const char* name;
    std::string encoded;
    std::string expected;
};

TEST(RecordWire, WritesExactlyTheGoldenBytes) {
    Device emptyRoutes;
    // __set_routes with an empty map sets the flag, so the map is written with a count of 0 rather
    // than left out.
    emptyRoutes.__set_routes({});

    const GoldenCase cases[] = {
        {"new Description: ids 1,2,3,4,6,7 and no 5", encode(Description()), bytes(kNewDescription)},
        {"empty token: nonce 0xdeadbeef, no field 3", encode(AuthTokenInitializer()),
         bytes("0b 0001 00000000  0a 0002 00000000deadbeef  00")},
        {"new Route is an empty struct", encode(Route()), bytes("00")},
        {"new Device writes no optional field", encode(Device()), bytes(std::string(kNewDevice) + "00")},
        {"routes set but empty: a map of 0 entries", encode(emptyRoutes),
         bytes(std::string(kNewDevice) + "0d 0005 0b 0c 00000000  00")},
        {"new DeviceCallback: two nested new records", encode(newDeviceCallback()),
         bytes("0c 0001" + std::string(kNewDevice) + "00  0c 0002" + kNewDescription + "00")},
        {"map keys in ascending byte order", encode(deviceWithRoutesInFillOrder()),
         bytes("0b 0001 00000001 46  0b 0002 00000001 55  08 0003 00000001"
               "0d 0005 0b 0c 00000004"
               "  00000001 5a 00"
               "  00000005 636c6f7564 00"
               "  00000004 696e6574 00"
               "  00000002 c3a9 00"
               "00")},
        {"inet route: ipv4 and both ports, no ipv6", encode(makeInetRoute("10.0.0.2", "", 16000, 16016)),
         bytes("0b 0002 00000008 31302e302e302e32  08 0005 00003e80  08 0006 00003e90  00")},
        {"hardware route from an empty text still writes field 1", encode(makeHardwareRoute("")),
         bytes("0b 0001 00000000  00")},
        {"device manager description carries minSupportedVersion",
         encode(DeviceManagerDescription()),
         bytes("0b 0001 00000009 7a6f76652e646d6772  0b 0002 0000000d 4465766963654d616e61676572"
               "08 0003 00000000  06 0004 0002  08 0006 00000000  08 0007 00000000  06 0008 0002  00")},
        {"registrar description", encode(RegistrarDescription()),
         bytes("0b 0001 00000008 7a6f76652e726567  0b 0002 00000009 526567697374726172"
               "08 0003 00000003  06 0004 0001  08 0006 00000000  08 0007 00000000  00")},
    };
    for (const GoldenCase& c : cases) {
        // Comparing hex text makes a failing assertion show both byte sequences readably.
        EXPECT_EQ(hex(c.encoded), hex(c.expected)) << c.name;
    }
}

// description starts with accessLevel 7, so a value surviving the string-typed id 3 shows that the
// mistyped field was skipped, not read.
TEST(RecordWire, SkipsUnknownIdsAndKnownIdsOfTheWrongType) {
    Description description;
    description.accessLevel = 7;
    const std::string input = bytes(
        "0b 0003 00000001 78"          // accessLevel as a string: skipped
        "08 0005 0000002a"             // no field 5 in a Description
        "0c 0063  08 0001 00000001 00" // unknown nested struct
        "0f 0064  08 00000002 00000001 00000002"  // unknown list
        "0b 0001 00000003 616263"      // sid
        "00");
    // The returned count equals the input size, so the reader consumed every skipped field and the
    // final stop byte.
    EXPECT_EQ(decodeInto(input, description), input.size());
    EXPECT_EQ(description.sid, "abc");
    EXPECT_TRUE(description.__isset.sid);
    EXPECT_EQ(description.accessLevel, 7);
    EXPECT_TRUE(description.__isset.accessLevel);

    Route route;
    // Id 5 arrives as a string and is skipped, leaving unsecurePort unset and 0. Id 6 arrives as
    // an i32 and is read as 16016.
    decodeInto(bytes("0b 0005 00000002 3136  08 0006 00003e90  00"), route);
    EXPECT_FALSE(route.__isset.unsecurePort);
    EXPECT_EQ(route.unsecurePort, 0);
    EXPECT_TRUE(route.__isset.securePort);
    EXPECT_EQ(route.securePort, 16016);
}

// Decoding into an existing struct changes only the fields present in the input; others keep their
// value and flag.
TEST(RecordWire, ReadingKeepsWhatTheInputLacks) {
    // A struct without field 4: exInfo stays new and unwritten.
    Device fresh;
    decodeInto(bytes("0b 0001 00000001 46  0b 0002 00000001 55  08 0003 00000002  00"), fresh);
    EXPECT_FALSE(fresh.__isset.exInfo);
    EXPECT_EQ(fresh.exInfo, ExtendedInfo());
    // Re-encoding gives exactly the input bytes, so the untouched exInfo is still not written.
    EXPECT_EQ(hex(encode(fresh)), hex(bytes("0b 0001 00000001 46  0b 0002 00000001 55  08 0003 00000002  00")));

    Device held;
    held.uuid = "u";
    held.__set_accountHint("x");
    decodeInto(bytes("0b 0001 00000001 46  00"), held);
    EXPECT_EQ(held.friendlyName, "F");
    EXPECT_EQ(held.uuid, "u");
    EXPECT_EQ(held.accountHint, "x");
    EXPECT_TRUE(held.__isset.accountHint);
}

TEST(RecordWire, DuplicateMapKeys) {
    Dictionary dictionary;
    decodeInto(bytes("06 0001 0003  0d 0002 0b 0b 00000002"
                     "  00000001 6b 00000001 61"
                     "  00000001 6b 00000001 62"
                     "00"),
               dictionary);
    // For a string map, the later value for a repeated key replaces the earlier one, leaving k
    // mapped to "b".
    EXPECT_EQ(dictionary.version, 3);
    EXPECT_EQ(dictionary.entries, (std::map<std::string, std::string>{{"k", "b"}}));

    // The later route is read into the entry the earlier one made.
    Device device;
    decodeInto(bytes("0d 0005 0b 0c 00000002"
                     "  00000004 696e6574  0b 0002 00000001 61  08 0005 00000001  00"
                     "  00000004 696e6574  0b 0003 00000001 62  08 0005 00000002  00"
                     "00"),
               device);
    // The second struct fills ipv6 and overwrites unsecurePort, while ipv4 from the first struct
    // survives.
    ASSERT_EQ(device.routes.size(), 1u);
    const Route& inet = device.routes.at("inet");
    EXPECT_TRUE(inet.__isset.ipv4 && inet.__isset.ipv6 && inet.__isset.unsecurePort);
    EXPECT_EQ(inet.ipv4, "a");
    EXPECT_EQ(inet.ipv6, "b");
    EXPECT_EQ(inet.unsecurePort, 2);
}

TEST(RecordWire, TruncatedInputFailsWithTheTransportError) {
    Description description;
    // The length says 5 bytes but only 2 follow, so reading fails with a transport exception.
    EXPECT_THROW(decodeInto(bytes("0b 0001 00000005 6162"), description),
                 apache::thrift::transport::TTransportException);
}

TEST(RecordWire, EqualityLooksAtFlagsOfOptionalFields) {
    Device a;
    Device b;
    a.cdsId = "one";  // values behind clear flags do not count
    b.cdsId = "two";
    EXPECT_EQ(a, b);

    // Setting minSupportedVersion to its default value 0 still sets the flag, so the two
    // descriptions are unequal.
    Description withZero;
    withZero.__set_minSupportedVersion(0);
    EXPECT_NE(withZero, Description());
}

TEST(RecordWire, MergedDeviceWritesWhatTheMergeStored) {
    // First seen over IPv6 only, then with IPv4 and an account hint.
    Device stored;
    stored.uuid = "U";
    stored.__set_routes({{"inet", makeInetRoute("", "fe80::1", 0, 0)}});
    Device seen;
    seen.uuid = "U";
    seen.__set_accountHint("A");
    seen.__set_routes({{"inet", makeInetRoute("10.0.0.2", "", 16000, 16016)}});
    // The merged inet route keeps the IPv6 address from stored and takes IPv4 and both ports from
    // seen. accountHint is written as field 6 after the routes.
    ASSERT_TRUE(merge(stored, seen));

    EXPECT_EQ(hex(encode(stored)),
              hex(bytes("0b 0001 00000000  0b 0002 00000001 55  08 0003 00000000"
                        "0d 0005 0b 0c 00000001"
                        "  00000004 696e6574"
                        "    0b 0002 00000008 31302e302e302e32"
                        "    0b 0003 00000007 666538303a3a31"
                        "    08 0005 00003e80  08 0006 00003e90  00"
                        "0b 0006 00000001 41"
                        "00")));
}

} // namespace
