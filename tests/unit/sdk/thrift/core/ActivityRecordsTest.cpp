// The activity records on the wire, their ordering and their log forms.

#include "RecordTestSupport.h"

#include "interfaces/activity/activity_types.h"
#include "sdk/thrift/core/ActivityRecordPrinters.h"

#include <gtest/gtest.h>

#include <functional>

namespace recordtest {
namespace {

using namespace tidelink::service::activity;
using tidelink::service::Device;
using tidelink::service::event::Property;

// Builds a key with serviceId set. With activityIdSet false, activityId stays empty and its isset
// flag stays off, which lets the wire cases tell an unset field from an empty one.
BasicActivityKey key(const std::string& serviceId, const std::string& activityId = "", bool activityIdSet = true) {
    BasicActivityKey k;
    k.__set_serviceId(serviceId);
    if (activityIdSet) {
        k.__set_activityId(activityId);
    }
    return k;
}

// Both fields go through their setters, so both isset flags are on.
Property property(const std::string& name, const std::string& value) {
    Property p;
    p.__set_key(name);
    p.__set_value(value);
    return p;
}

TEST(ActivityRecordWire, WritesOnlyWhatIsSet) {
    // Expected bytes for a key holding only serviceId "s". The activity cases built with key("s",
    // "", false) begin with them.
    const std::string keyOnlyService = "0c 0001 0b 0001 00000001 73 00";
    // Each record is built inside a lambda that runs in the loop, so any failure in building or
    // encoding is reported under the case's SCOPED_TRACE name.
    const struct {
        const char* name;
        std::function<std::string()> encoded;
        std::string expected;
    } cases[] = {
        {"activity with key and type",
         [] {
             TPActivity a;
             a.__set_key(key("s", "", false));
             a.__set_type(ActivityType::CDS);
             return encode(a);
         },
         keyOnlyService + "08 0002 00000001 00"},
        {"properties flag set, list empty",
         [] {
             TPActivity a;
             a.__set_key(key("s", "", false));
             // Together with the next case, this shows that the properties isset flag decides
             // whether the list is written, not the list's contents. An empty list with the flag
             // set is written, while a filled list without the flag is not.
             a.__set_properties({});
             return encode(a);
         },
         keyOnlyService + "08 0002 00000000 0f 0004 0c 00000000 00"},
        {"properties flag clear, list holding one",
         [] {
             TPActivity a;
             a.__set_key(key("s", "", false));
             // push_back bypasses __set_properties, so the flag stays clear and the expected bytes
             // carry no list.
             a.properties.push_back(property("k", "v"));
             return encode(a);
         },
         keyOnlyService + "08 0002 00000000 00"},
        {"every optional field of the activity",
         [] {
             TPActivity a;
             a.__set_key(key("s", "a"));
             a.__set_accessLevel(ActivityAccessLevel::PRIVATE);
             a.__set_properties({property("k", "v")});
             // The Device bytes are spliced in from encode(Device()), so this expectation follows
             // Device's own encoding instead of repeating it.
             a.__set_devicesInvolved({Device()});
             a.__set_storeId("t");
             a.__set_applicationId("p");
             return encode(a);
         },
         "0c 0001 0b 0001 00000001 73 0b 0002 00000001 61 00"
         "08 0002 00000000 08 0003 00000002"
         "0f 0004 0c 00000001 0b 0001 00000001 6b 0b 0002 00000001 76 00"
         "0f 0005 0c 00000001" +
             hex(encode(Device())) + "0b 0006 00000001 74 0b 0007 00000001 70 00"},
        {"key whose serviceId was never set", [] { return encode(BasicActivityKey()); }, "0b 0001 00000000 00"},
        {"key with description",
         [] {
             BasicActivityKey k;
             k.__set_description("d");
             return encode(k);
         },
         "0b 0001 00000000 0b 0003 00000001 64 00"},
        {"provider subscription in its new state", [] { return encode(ActivityProviderSubscription()); },
         "0b 0001 00000000 0a 0002 0000000000000000 0c 0003" + hex(encode(Device())) + "00"},
        {"registrar subscription in its new state", [] { return encode(ActivityRegistrarSubscription()); },
         "08 0001 00000000 0a 0002 0000000000000000 00"},
    };
    // Both sides go through hex, so they are compared, and any failure is shown, in one textual
    // form.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hex(c.encoded()), hex(bytes(c.expected)));
    }
}

TEST(ActivityRecordWire, ReadingSkipsWrongTypesAndUnknownIdsAndReplacesLists) {
    // Field 2 as a text, an unknown field 8, then field 4 with one property.
    const std::string input = bytes("0b 0002 00000001 78"
                                    "08 0008 00000007"
                                    "0f 0004 0c 00000001 0b 0001 00000001 6b 0b 0002 00000001 76 00"
                                    "00");
    // The list starts with three entries, so the test can tell whether decoding appends to it or
    // replaces it.
    TPActivity activity;
    activity.__set_properties({property("a", "1"), property("b", "2"), property("c", "3")});
    // The whole input is expected to be consumed, skipped fields included.
    EXPECT_EQ(decodeInto(input, activity), input.size());
    // Field 2 arrived as a text instead of its own type, so it was skipped: type keeps its default
    // 0 and stays unset.
    EXPECT_EQ(activity.type, 0);
    EXPECT_FALSE(activity.__isset.type);
    // One entry, not four: decoding replaced the old list.
    ASSERT_EQ(activity.properties.size(), 1u);
    EXPECT_EQ(activity.properties[0].key, "k");
    EXPECT_EQ(activity.properties[0].value, "v");
    EXPECT_TRUE(activity.__isset.properties);
    // The input has no key field, so the key stays unset.
    EXPECT_FALSE(activity.__isset.key);
}

// operator< compares activityId alone, byte by byte as unsigned values, with a proper prefix
// first. Keys that differ only in serviceId are equivalent. For example, "\x7f" orders before
// "\x80" because 0x80 counts as 128, not as the -128 a signed char would give.
TEST(ActivityKeyOrdering, ByActivityIdAloneAsUnsignedBytes) {
    const struct {
        BasicActivityKey left, right;
        bool less, greater;
    } cases[] = {
        {key("one", "a"), key("two", "a"), false, false},          // service ids do not matter
        {key("s", "a"), key("s", "b"), true, false},
        {key("s", "ab"), key("s", "a"), false, true},              // a proper prefix orders first
        {key("s", "\x7f"), key("s", "\x80"), true, false},        // unsigned bytes
        {key("s", "", false), key("s", ""), false, false},         // no activity id is the empty text
        {key("s", "", false), key("s", "a"), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left.activityId + " vs " + c.right.activityId);
        // Checking both directions tells equivalence, with both results false, from a strict
        // order.
        EXPECT_EQ(c.left < c.right, c.less);
        EXPECT_EQ(c.right < c.left, c.greater);
    }
}

// A key prints as BasicActivityKey<serviceId:activityId>, and an activity prints as its key
// followed by the raw type and accessLevel integers. Default records print empty ids and zeros.
TEST(ActivityPrinters, KeyAndActivity) {
    TPActivity activity;
    activity.__set_key(key("svc", "act"));
    activity.__set_type(1);
    // -2 has no name in the access level table, so the printer must show it as a plain number.
    activity.__set_accessLevel(-2);
    EXPECT_EQ(toString(key("svc", "act")), "BasicActivityKey<svc:act>");
    EXPECT_EQ(toString(BasicActivityKey()), "BasicActivityKey<:>");
    EXPECT_EQ(toString(activity), "BasicActivityKey<svc:act> type=1 ac=-2");
    EXPECT_EQ(toString(TPActivity()), "BasicActivityKey<:> type=0 ac=0");
}

TEST(ActivityEnumerations, NameTables) {
    const struct {
        const std::map<int, const char*>& table;
        std::map<int, std::string> expected;
    } cases[] = {
        {_ActivityAccessLevel_VALUES_TO_NAMES, {{0, "READ"}, {1, "CONTROL"}, {2, "PRIVATE"}}},
        {_ActivityType_VALUES_TO_NAMES, {{0, "DAC"}, {1, "CDS"}}},
        {_ActivityAccessChangeResult_VALUES_TO_NAMES,
         {{0, "SUCCESS"}, {1, "FAILURE_ACTIVITY_NOT_PRESENT"}, {2, "FAILURE_NO_PERMISSION_TO_MODIFY"}}},
        {_ActivitySubscriptionResult_VALUES_TO_NAMES,
         {{0, "SUCCESS"}, {1, "FAILURE_NO_DEVICES_AVAILABLE"}, {2, "FAILURE_NO_SUCCESSFUL_SUBSCRIPTIONS"},
          {3, "FAILURE_NO_CURRENT_SUBSCRIPTIONS"}, {4, "FAILURE_NO_DEVICES_AUTHORIZED"}}},
    };
    for (const auto& c : cases) {
        // Copying into a map of strings compares the names by text rather than by pointer, and any
        // extra or missing value fails the comparison.
        std::map<int, std::string> names(c.table.begin(), c.table.end());
        EXPECT_EQ(names, c.expected);
    }
}

} // namespace
} // namespace recordtest
