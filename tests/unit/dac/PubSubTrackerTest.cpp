/*
 * Tests of PubSubTracker, which keeps publishers, the property values they registered and the
 * subscriptions to them, all timed by a clock the fixture controls. A subscription is made with
 * addSubscriber against a publisher registered by registerProperties. To see who hears of a
 * change, the helpers first record it with publisherPropertiesChanged, then ask
 * getNotifiableSubscribers, which returns each callback with the changed properties its live
 * subscriptions let through their notification policies. The fixture's clock counts seconds, while
 * the reply gives a 600000 ms life, so a subscription made at 1000 is heard until 1599. Renewal,
 * cancellation, removal of a publisher and pruning are checked against that same clock.
 */
#include "dac/PubSubTracker.h"
#include "dac/TpenConstants.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace tidelink::service;
using namespace tidelink::service::event;

// The all-properties key: a request for it subscribes to every property the publisher registered,
// and the cases below check how it mixes with other keys.
const std::string kAll = "com.zove.tidelink.ALL_AVAILABLE_PROPERTIES";

// Publishers are told apart by sid and version together; RemovingAPublisher keeps version 0 and
// version 1 of one sid apart.
Description publisher(const std::string& sid = "pub", int16_t version = 0) {
    Description d;
    d.sid = sid;
    d.friendlyName = "Publisher";
    d.version = version;
    return d;
}

// Only the device uuid and the callback sid are set; the uuid is what the tests read back to see
// who was told and in which order.
DeviceCallback callbackOf(const std::string& uuid, const std::string& sid = "cb") {
    DeviceCallback c;
    c.device.uuid = uuid;
    c.callbackService.sid = sid;
    return c;
}

Property prop(const std::string& key, const std::string& value) {
    Property p;
    p.key = key;
    p.value = value;
    return p;
}

// One subscription request. With no type given it is IMMEDIATE, which tells every change, and the
// parameter is the policy's threshold or rate as text.
PropertySubscriptionInfo wants(const std::string& key, int32_t type = NotificationPolicyType::IMMEDIATE,
                               const std::string& parameter = "") {
    PropertySubscriptionInfo info;
    info.propertyKey = key;
    info.notificationPolicy.policyType = type;
    info.notificationPolicy.policyParameter = parameter;
    return info;
}

// Despite its name it yields "key=value" strings, so one comparison covers values, order and
// duplicates together.
std::vector<std::string> keysOf(const std::vector<Property>& properties) {
    std::vector<std::string> keys;
    for (const auto& p : properties) {
        keys.push_back(p.key + "=" + p.value);
    }
    return keys;
}

class PubSubTrackerTest : public testing::Test {
protected:
    // Who would be told of `key` changing to `value` now: "uuid:key=value" each.
    std::vector<std::string> change(const std::string& key, const std::string& value,
                                    const Description& pub = publisher()) {
        tracker.publisherPropertiesChanged(pub, {prop(key, value)});
        std::vector<std::string> told;
        for (const auto& [callback, properties] : tracker.getNotifiableSubscribers(pub, {prop(key, value)}, now)) {
            for (const auto& p : properties) {
                told.push_back(callback.device.uuid + ":" + p.key + "=" + p.value);
            }
        }
        return told;
    }

    // Starts at 1000. Tests move time by assigning it, and the tracker's clock lambda reads this
    // field again on each call.
    int64_t now = 1000;
    PubSubTracker tracker{[this] { return now; }};
};

// Ids come from one counter that also counts the first request. That request is answered but not
// kept, because no properties were registered yet, so the second subscription is "2" and d1 is
// never told.
TEST_F(PubSubTrackerTest, IdsCountEveryRequestAndUnknownPublishersAreNotTracked) {
    auto first = tracker.addSubscriber(publisher(), callbackOf("d1"), {wants("a")});
    EXPECT_EQ(first.subscriptionId, "1");
    EXPECT_EQ(first.expirationTimeInMillis, 600000);
    EXPECT_EQ(first.result, SubscriptionResult::NO_PROPERTIES_SUBSCRIBED);
    EXPECT_EQ(first.reason, SubscriptionReason::PUBLISHER_NOT_PRESENT);

    tracker.registerProperties(publisher(), {prop("a", "1")});
    auto second = tracker.addSubscriber(publisher(), callbackOf("d2"), {wants("a")});
    EXPECT_EQ(second.subscriptionId, "2");
    EXPECT_EQ(change("a", "2"), std::vector<std::string>{"d2:a=2"});
}

// Each case registers b before a, subscribes "dev", then changes a to 9, so toldOfA shows which
// requests took effect.
TEST_F(PubSubTrackerTest, SubscriptionResultsFollowTheRequest) {
    struct Case {
        const char* name;
        std::vector<PropertySubscriptionInfo> requests;
        int32_t result;
        int32_t reason;
        std::vector<std::string> subscribed;
        std::vector<std::string> toldOfA;
    };
    const std::vector<Case> cases = {
        {"one exposed, one not", {wants("a"), wants("x")}, SubscriptionResult::FEW_PROPERTIES_SUBSCRIBED,
         SubscriptionReason::PROPERTY_NOT_EXPOSED, {"a=1"}, {"dev:a=9"}},
        {"none exposed", {wants("x"), wants("y")}, SubscriptionResult::NO_PROPERTIES_SUBSCRIBED,
         SubscriptionReason::PROPERTY_NOT_EXPOSED, {}, {}},
        {"empty request", {}, SubscriptionResult::ALL_PROPERTIES_SUBSCRIBED,
         SubscriptionReason::ALL_PROPERTIES_AVAILABLE, {}, {}},
        {"all properties, in key order", {wants(kAll)}, SubscriptionResult::ALL_PROPERTIES_SUBSCRIBED,
         SubscriptionReason::ALL_PROPERTIES_AVAILABLE, {"a=1", "b=2"}, {"dev:a=9"}},
        {"all properties and an unknown key", {wants("x"), wants(kAll)}, SubscriptionResult::FEW_PROPERTIES_SUBSCRIBED,
         SubscriptionReason::PROPERTY_NOT_EXPOSED, {"a=1", "b=2"}, {"dev:a=9"}},
        {"one key twice", {wants("a"), wants("a")}, SubscriptionResult::ALL_PROPERTIES_SUBSCRIBED,
         SubscriptionReason::ALL_PROPERTIES_AVAILABLE, {"a=1", "a=1"}, {"dev:a=9", "dev:a=9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tracker per case keeps ids and subscriptions from carrying over between cases.
        PubSubTracker fresh([this] { return now; });
        fresh.registerProperties(publisher(), {prop("b", "2"), prop("a", "1")});
        // An empty request counts as all subscribed. kAll with an unknown key still gives FEW and
        // PROPERTY_NOT_EXPOSED, and a key asked twice is both subscribed and told twice. kAll
        // returns a then b in key order, even though b was registered first.
        auto reply = fresh.addSubscriber(publisher(), callbackOf("dev"), c.requests);
        EXPECT_EQ(reply.result, c.result);
        EXPECT_EQ(reply.reason, c.reason);
        EXPECT_EQ(keysOf(reply.subscribedProperties), c.subscribed);
        fresh.publisherPropertiesChanged(publisher(), {prop("a", "9")});
        std::vector<std::string> told;
        for (const auto& [callback, properties] : fresh.getNotifiableSubscribers(publisher(), {prop("a", "9")}, now)) {
            for (const auto& p : properties) {
                told.push_back(callback.device.uuid + ":" + p.key + "=" + p.value);
            }
        }
        EXPECT_EQ(told, c.toldOfA);
    }
}

TEST_F(PubSubTrackerTest, AllPropertiesTakeThePolicyOfTheFirstEntry) {
    tracker.registerProperties(publisher(), {prop("a", "0"), prop("b", "0")});
    // The kAll entry takes the VALUE_BASED 5 of the entry before it.
    tracker.addSubscriber(publisher(), callbackOf("dev"),
                          {wants("a", NotificationPolicyType::VALUE_BASED, "5"), wants(kAll)});
    // Under the all-properties entry's own IMMEDIATE policy b would be told.
    EXPECT_TRUE(change("b", "3").empty());
    // 9 lies at least 5 from both 0 and 3, so it is told whichever of the two the policy compares
    // against.
    EXPECT_EQ(change("b", "9"), std::vector<std::string>{"dev:b=9"});
}

TEST_F(PubSubTrackerTest, RegisteringAKeyAgainKeepsItsValueAndSubscribers) {
    tracker.registerProperties(publisher(), {prop("a", "first")});
    tracker.addSubscriber(publisher(), callbackOf("dev"), {wants("a")});
    // A second registration of a does not overwrite its value: the next subscriber still gets
    // "first", and dev's subscription survives.
    tracker.registerProperty(publisher(), prop("a", "second"));
    auto reply = tracker.addSubscriber(publisher(), callbackOf("other"), {wants("a")});
    EXPECT_EQ(keysOf(reply.subscribedProperties), std::vector<std::string>{"a=first"});
    EXPECT_EQ(change("a", "x"), (std::vector<std::string>{"dev:a=x", "other:a=x"}));
}

TEST_F(PubSubTrackerTest, ASubscriptionEndsInItsExpirySecondAndRenewalMovesIt) {
    tracker.registerProperties(publisher(), {prop("a", "0")});
    auto id = tracker.addSubscriber(publisher(), callbackOf("dev"), {wants("a")}).subscriptionId;
    // Made at 1000 with a 600-second life, so 1599 is the last second it is told and 1600 is
    // already silent.
    now = 1599;
    EXPECT_EQ(change("a", "1").size(), 1U);
    now = 1600;
    EXPECT_TRUE(change("a", "2").empty());
    now = 1599;
    // Renewing at 1599 sets the end to 1599 + 600 = 2199, so 2198 is told and 2199 is not.
    auto renewed = tracker.renewSubscriber(id);
    EXPECT_EQ(renewed.result, SubscriptionResult::RENEWED);
    EXPECT_EQ(renewed.reason, SubscriptionReason::RENEWAL_SUCCESSFUL);
    now = 2198;
    EXPECT_EQ(change("a", "3").size(), 1U);
    now = 2199;
    EXPECT_TRUE(change("a", "4").empty());
}

TEST_F(PubSubTrackerTest, PoliciesFilterChanges) {
    struct Step {
        int64_t at;
        const char* value;
        bool told;
    };
    struct Case {
        const char* name;
        int32_t type;
        const char* parameter;
        std::vector<Step> steps;
    };
    // With rate 1000, a change one second after a told one is held back and one two seconds after
    // is told. Rate 0 tells both of two changes made in the same second. A negative rate or a rate
    // that is not an integer lets only the first change through.
    const std::vector<Case> cases = {
        {"rate 1000 ms", NotificationPolicyType::RATE_BASED, "1000", {{0, "x", true}, {1, "x", false}, {2, "x", true}}},
        {"rate 0", NotificationPolicyType::RATE_BASED, "0", {{0, "x", true}, {0, "x", true}}},
        {"negative rate", NotificationPolicyType::RATE_BASED, "-5", {{0, "x", true}, {100, "x", false}}},
        {"rate that is no integer", NotificationPolicyType::RATE_BASED, "soon",
         {{0, "x", true}, {5, "x", false}, {9, "x", false}}},
        {"value 5", NotificationPolicyType::VALUE_BASED, "5", {{0, "3", false}, {0, "9", true}}},
        {"value 0, rounds down", NotificationPolicyType::VALUE_BASED, "0", {{0, "2", true}, {0, "2.4", false}}},
        {"value 0, rounds up", NotificationPolicyType::VALUE_BASED, "0", {{0, "2", true}, {0, "2.6", true}}},
        {"value threshold that is no number", NotificationPolicyType::VALUE_BASED, "many",
         {{0, "2", true}, {0, "2.4", false}, {0, "3.6", true}}},
        {"value no number reads 0", NotificationPolicyType::VALUE_BASED, "5", {{0, "9", true}, {0, "abc", true}}},
        {"not a number passes and is not kept", NotificationPolicyType::VALUE_BASED, "5",
         {{0, "nan", true}, {0, "inf", true}, {0, "3", false}}},
        {"unknown policy type", 7, "", {{0, "x", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PubSubTracker fresh([this] { return now; });
        now = 1000;
        // Every case starts from a registered value of 0, which is what the first VALUE_BASED
        // change is measured from.
        fresh.registerProperties(publisher(), {prop("a", "0")});
        fresh.addSubscriber(publisher(), callbackOf("dev"), {wants("a", c.type, c.parameter)});
        // VALUE_BASED measures each change from the value last kept. With 5, 0 to 3 is held back
        // and 0 to 9 is told. With 0, values are rounded: 2.4 stays 2 and is held back, while 2.6
        // becomes 3 and is told. A text threshold acts as 0 and text values read as 0. nan and inf
        // are told but not kept, so 3 is then measured from 0 and held back. Unknown type 7 tells
        // nothing.
        for (const auto& step : c.steps) {
            SCOPED_TRACE(step.value);
            // at is in seconds, on the same clock as the expiry.
            now = 1000 + step.at;
            fresh.publisherPropertiesChanged(publisher(), {prop("a", step.value)});
            EXPECT_EQ(fresh.getNotifiableSubscribers(publisher(), {prop("a", step.value)}, now).size(),
                      step.told ? 1U : 0U);
        }
    }
}

TEST_F(PubSubTrackerTest, RenewalTracksAnyIdAndRevivesExpiredSubscriptions) {
    // Renewing an id that was never issued still answers RENEWED, with a fresh 600000 ms life and
    // no properties.
    auto unknown = tracker.renewSubscriber("77");
    EXPECT_EQ(unknown.subscriptionId, "77");
    EXPECT_EQ(unknown.expirationTimeInMillis, 600000);
    EXPECT_EQ(unknown.result, SubscriptionResult::RENEWED);
    EXPECT_EQ(unknown.reason, SubscriptionReason::RENEWAL_SUCCESSFUL);
    EXPECT_TRUE(unknown.subscribedProperties.empty());

    tracker.registerProperties(publisher(), {prop("a", "0")});
    auto id = tracker.addSubscriber(publisher(), callbackOf("dev"), {wants("a")}).subscriptionId;
    // At 1700 the subscription made at 1000 is past its 1600 end, yet renewal makes it heard
    // again.
    now = 1700;
    EXPECT_TRUE(change("a", "1").empty());
    tracker.renewSubscriber(id);
    EXPECT_EQ(change("a", "2"), std::vector<std::string>{"dev:a=2"});
}

TEST_F(PubSubTrackerTest, ACancelledSubscriptionStaysSilentAfterRenewal) {
    tracker.registerProperties(publisher(), {prop("a", "0"), prop("b", "0")});
    auto id = tracker.addSubscriber(publisher(), callbackOf("dev"), {wants("a"), wants("b")}).subscriptionId;
    tracker.addSubscriber(publisher(), callbackOf("other"), {wants("b")});
    tracker.removeSubscriber(id);
    EXPECT_TRUE(change("a", "1").empty());
    // Cancellation outlasts renewal: renewing a removed id brings nothing back, while other's
    // subscription to b is untouched.
    tracker.renewSubscriber(id);
    EXPECT_TRUE(change("a", "2").empty());
    EXPECT_EQ(change("b", "3"), std::vector<std::string>{"other:b=3"});
}

TEST_F(PubSubTrackerTest, CallbacksAreOrderedByDeviceWithPropertiesInTheChangedOrder) {
    tracker.registerProperties(publisher(), {prop("x", "0"), prop("y", "0")});
    tracker.addSubscriber(publisher(), callbackOf("b-dev"), {wants("x")});
    tracker.addSubscriber(publisher(), callbackOf("a-dev"), {wants(kAll)});
    // a-dev comes first by uuid although it subscribed second. Its properties follow the order of
    // the changed list, y then x, and z is dropped because it was never registered. No
    // publisherPropertiesChanged comes before this call.
    auto told = tracker.getNotifiableSubscribers(publisher(), {prop("y", "1"), prop("x", "2"), prop("z", "3")}, now);
    ASSERT_EQ(told.size(), 2U);
    auto first = told.begin();
    EXPECT_EQ(first->first.device.uuid, "a-dev");
    EXPECT_EQ(keysOf(first->second), (std::vector<std::string>{"y=1", "x=2"}));
    EXPECT_EQ(std::next(first)->first.device.uuid, "b-dev");
    EXPECT_EQ(keysOf(std::next(first)->second), std::vector<std::string>{"x=2"});
    // A publisher that never registered yields an empty result.
    EXPECT_TRUE(tracker.getNotifiableSubscribers(publisher("never"), {prop("x", "1")}, now).empty());
}

TEST_F(PubSubTrackerTest, RemovingAPublisherReturnsEachLiveCallbackOnce) {
    Description v0 = publisher("pub", 0);
    Description v1 = publisher("pub", 1);
    tracker.registerProperties(v0, {prop("a", "0"), prop("b", "0"), prop("c", "0")});
    tracker.registerProperties(v1, {prop("a", "0")});
    tracker.addSubscriber(v0, callbackOf("z-dev"), {wants("a"), wants("b"), wants("c")});
    tracker.addSubscriber(v0, callbackOf("m-dev"), {wants("c")});
    now = 1100;
    tracker.addSubscriber(v0, callbackOf("late"), {wants("a")});
    tracker.addSubscriber(v1, callbackOf("z-dev"), {wants("a")});

    now = 1650; // the first two have expired; "late" lives
    // z-dev and m-dev were made at 1000 and ended at 1600. late, made at 1100, lasts until 1700,
    // so it is the only one returned. z-dev's v1 subscription is not part of v0's removal.
    EXPECT_EQ(tracker.removePublisher(v0, now).size(), 1U);

    PubSubTracker fresh([this] { return now; });
    fresh.registerProperties(v0, {prop("a", "0"), prop("b", "0"), prop("c", "0")});
    fresh.addSubscriber(v0, callbackOf("z-dev"), {wants("a"), wants("b"), wants("c")});
    fresh.addSubscriber(v0, callbackOf("m-dev"), {wants("c")});
    auto removed = fresh.removePublisher(v0, now);
    // z-dev held three keys yet appears once, and the callbacks come sorted by uuid.
    ASSERT_EQ(removed.size(), 2U);
    EXPECT_EQ(removed[0].device.uuid, "m-dev");
    EXPECT_EQ(removed[1].device.uuid, "z-dev");
    // A second removal finds nothing, and a removed publisher counts as absent for new
    // subscriptions.
    EXPECT_TRUE(fresh.removePublisher(v0, now).empty());
    EXPECT_EQ(fresh.addSubscriber(v0, callbackOf("z-dev"), {wants("a")}).reason,
              SubscriptionReason::PUBLISHER_NOT_PRESENT);

    // The other version is another publisher.
    EXPECT_EQ(change("a", "1", v1), std::vector<std::string>{"z-dev:a=1"});
}

TEST_F(PubSubTrackerTest, SubscriptionsExpiredForMoreThanALifetimeArePrunedOnTheNextSubscription) {
    struct Case {
        int64_t nextSubscriptionAt;
        bool revived;
    };
    for (const Case& c : {Case{2200, true}, Case{2201, false}}) {
        SCOPED_TRACE(c.nextSubscriptionAt);
        now = 1000;
        PubSubTracker fresh([this] { return now; });
        fresh.registerProperties(publisher(), {prop("a", "0"), prop("b", "0")});
        // A subscription is dropped once a later addSubscriber finds it expired for more than 600
        // seconds. So at 2200 (1600 + 600) renewal still revives it, and at 2201 it is gone.
        auto id = fresh.addSubscriber(publisher(), callbackOf("old"), {wants("a")}).subscriptionId; // expires 1600
        now = c.nextSubscriptionAt;
        fresh.addSubscriber(publisher(), callbackOf("new"), {wants("b")});
        fresh.renewSubscriber(id);
        EXPECT_EQ(fresh.getNotifiableSubscribers(publisher(), {prop("a", "1")}, now).size(), c.revived ? 1U : 0U);
    }
}

// The subscription manager's description leaves appData and minSupportedVersion unset.
TEST(TpenConstantsTest, DescriptionsOfTheTwoServices) {
    auto broker = getPropertyBrokerDescription();
    EXPECT_EQ(broker.sid, "zove.tpen.brok");
    EXPECT_EQ(broker.friendlyName, "PropertyBroker");
    EXPECT_EQ(broker.accessLevel, AccessLevel::LOCAL);
    auto subscriptions = getPropertySubscriptionManagerDescription();
    EXPECT_EQ(subscriptions.sid, "zove.tpen.sub");
    EXPECT_EQ(subscriptions.friendlyName, "PropertySubscriptionManager");
    EXPECT_EQ(subscriptions.accessLevel, 0);
    EXPECT_EQ(subscriptions.version, 0);
    EXPECT_FALSE(subscriptions.__isset.appData || subscriptions.__isset.minSupportedVersion);
}

} // namespace
