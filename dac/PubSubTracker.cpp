/*
 * Keeps the event group's whole state: for each publisher, a map from property key to
 * PropertySubscriptions, plus one SubsExpirationTracker for all subscription ids. Every public
 * method takes mutex_ for its full run. Helpers ending in Locked, and pruneLongExpired, expect it
 * already held. Publishers must be registered before subscriptions or changes for them succeed.
 * Subscription ids are decimal counters issued by addSubscriber. Removing a publisher drops its
 * subscriber lists, but the ids stay in the expiration tracker until stopped or pruned.
 */
#include "dac/PubSubTracker.h"

#include "dac/TpenConstants.h"
#include "sdk/cpp/base/Clock.h"
#include "sdk/cpp/base/Logger.h"

#include <algorithm>
#include <set>
#include <utility>

namespace {
constexpr char kLogTag[] = "PubSubTracker";
}

namespace tidelink::service::event {

PubSubTracker& PubSubTracker::instance() {
    // The instance is allocated once under guarded static initialisation and never deleted. Its
    // clock is wall-clock seconds.
    static PubSubTracker* tracker = new PubSubTracker([] { return tidelink::base::currentTimeSeconds(); });
    return *tracker;
}

// clock_ is declared before expirationTracker_, so it is initialised first from a copy of `clock`
// before the move. If the declarations were swapped, clock_ would receive a moved-from function.
PubSubTracker::PubSubTracker(TpenClock clock) : clock_(clock), expirationTracker_(std::move(clock)) {}

void PubSubTracker::registerProperties(const Description& publisher, const std::vector<Property>& properties) {
    std::lock_guard lock(mutex_);
    TPLOGI("Register properties from publisher=%s", publisher.sid.c_str());
    for (const auto& property : properties) {
        // The whole batch registers under one lock, so no reader sees it half done.
        registerPropertyLocked(publisher, property);
    }
}

void PubSubTracker::registerProperty(const Description& publisher, const Property& property) {
    std::lock_guard lock(mutex_);
    registerPropertyLocked(publisher, property);
}

// Caller must hold mutex_.
void PubSubTracker::registerPropertyLocked(const Description& publisher, const Property& property) {
    // Only logs; registration goes on for a known publisher too.
    if (publishers_.count(publisher) != 0) {
        TPLOGI("Publisher already present");
    }
    TPLOGI("Registering property : Key :%s, Value: %s, Publisher: %s", property.key.c_str(), property.value.c_str(),
           publisher.sid.c_str());
    // A key registered again keeps its value and its subscribers.
    publishers_[publisher].try_emplace(property.key, property);
}

void PubSubTracker::publisherPropertiesChanged(const Description& publisher, const std::vector<Property>& properties) {
    std::lock_guard lock(mutex_);
    auto found = publishers_.find(publisher);
    if (found == publishers_.end()) {
        TPLOGE("Publisher not present in publisher map when updating properties");
        return;
    }
    for (const auto& property : properties) {
        // Keys that were never registered are skipped with an error; the rest of the batch is
        // still applied.
        auto subscriptions = found->second.find(property.key);
        if (subscriptions == found->second.end()) {
            TPLOGE("Property (%s) not present in publisher map when updating properties", property.key.c_str());
            continue;
        }
        TPLOGI("Updating property=%s with value=%s", property.key.c_str(), property.value.c_str());
        subscriptions->second.updateValue(property.value);
    }
}

PubSubTracker::NotifiableMap PubSubTracker::getNotifiableSubscribers(const Description& publisher,
                                                                     const std::vector<Property>& changed,
                                                                     int64_t now) {
    std::lock_guard lock(mutex_);
    NotifiableMap notifiable;
    auto found = publishers_.find(publisher);
    if (found == publishers_.end()) {
        TPLOGE("Publisher not present in publisher map when getting subscribers");
        return notifiable;
    }
    for (const auto& property : changed) {
        auto subscriptions = found->second.find(property.key);
        if (subscriptions == found->second.end()) {
            TPLOGE("Subscriptions not present for property=%s", property.key.c_str());
            continue;
        }
        // Only subscriptions that are live and pass their policy come back. Each one gets this
        // property appended in the order of `changed`.
        for (const auto& callback : subscriptions->second.getNotifiableSubscribers(property, expirationTracker_, now)) {
            // DeviceCallback is the map key, so one callback that subscribed to several changed
            // properties gets one entry listing all of them.
            notifiable[callback].push_back(property);
            TPLOGE("Adding property=%s to callback with sid=%s and device uuid=%s", property.key.c_str(),
                   callback.callbackService.sid.c_str(), callback.device.uuid.c_str());
        }
    }
    return notifiable;
}

std::vector<DeviceCallback> PubSubTracker::removePublisher(const Description& publisher, int64_t now) {
    std::lock_guard lock(mutex_);
    std::vector<DeviceCallback> callbacks;
    auto found = publishers_.find(publisher);
    if (found == publishers_.end()) {
        return callbacks;
    }
    for (const auto& [key, subscriptions] : found->second) {
        // Expired subscribers are not told that the publisher went away.
        auto valid = subscriptions.getValidSubscribers(expirationTracker_, now);
        callbacks.insert(callbacks.end(), valid.begin(), valid.end());
    }
    // Sorting by device uuid, then callback sid, brings equal callbacks next to each other so
    // unique can drop repeats. One callback subscribed to three properties is told once.
    std::stable_sort(callbacks.begin(), callbacks.end(), [](const DeviceCallback& a, const DeviceCallback& b) {
        if (a.device.uuid != b.device.uuid) {
            return a.device.uuid < b.device.uuid;
        }
        return a.callbackService.sid < b.callbackService.sid;
    });
    callbacks.erase(std::unique(callbacks.begin(), callbacks.end()), callbacks.end());
    // The publisher and all its subscriber lists go. Their ids stay tracked until they are removed
    // or pruned.
    publishers_.erase(found);
    return callbacks;
}

SubscriptionReply PubSubTracker::addSubscriber(const Description& publisher, const DeviceCallback& callback,
                                               const std::vector<PropertySubscriptionInfo>& requests) {
    std::lock_guard lock(mutex_);
    // The clock is read once, here. The tracker's own reads in startTracking may differ from this
    // value by the time between calls.
    int64_t now = clock_();
    // Pruning happens only here, on each new subscription, so old ids are dropped lazily.
    pruneLongExpired(now);

    // Ids start at "1" and are used up even when the subscription fails.
    std::string id = std::to_string(++lastSubscriptionId_);
    SubscriptionReply reply;
    reply.subscriptionId = id;
    reply.expirationTimeInMillis = subscriptionDurationMillis;
    reply.result = SubscriptionResult::ALL_PROPERTIES_SUBSCRIBED;
    reply.reason = SubscriptionReason::ALL_PROPERTIES_AVAILABLE;

    // Tracking starts before the publisher check. Each failure path below must undo it with
    // stopTracking.
    expirationTracker_.startTracking(id, subscriptionDurationMillis);
    TPLOGI("Started tracking subscription id : %s. with expiration at :%s and current time at :%s", id.c_str(),
           std::to_string(subscriptionDurationMillis).c_str(), std::to_string(now).c_str());

    auto found = publishers_.find(publisher);
    if (found == publishers_.end()) {
        TPLOGI("Publisher not present");
        reply.result = SubscriptionResult::NO_PROPERTIES_SUBSCRIBED;
        reply.reason = SubscriptionReason::PUBLISHER_NOT_PRESENT;
        expirationTracker_.stopTracking(id);
        return reply;
    }
    Properties& properties = found->second;
    const std::string& allKey = TpenConstants::get().allAvailableProperties;

    bool allProperties = false;
    // The all-properties key may appear anywhere among the requests. Any other request for a key
    // the publisher lacks marks the reason, but does not stop the loop.
    for (const auto& request : requests) {
        if (request.propertyKey == allKey) {
            allProperties = true;
        } else if (properties.count(request.propertyKey) == 0) {
            reply.reason = SubscriptionReason::PROPERTY_NOT_EXPOSED;
        }
    }

    if (allProperties) {
        // The all-properties path uses the first request's policy for every property, even when
        // the all key is a later request.
        const NotificationPolicy& policy = requests.front().notificationPolicy;
        for (auto& [key, subscriptions] : properties) {
            subscriptions.addSubscription(PropertySubscriber(callback, policy, id));
            reply.subscribedProperties.push_back(subscriptions.currentProperty());
            TPLOGI("Adding property subscriber to subscriptions. Notification policy :%s: PropSubscriptions Key : %s",
                   policy.policyParameter.c_str(), key.c_str());
        }
        // Subscribed to everything, but some other named key was unknown, so the result is marked
        // partial.
        if (reply.reason == SubscriptionReason::PROPERTY_NOT_EXPOSED) {
            reply.result = SubscriptionResult::FEW_PROPERTIES_SUBSCRIBED;
        } else {
            reply.result = SubscriptionResult::ALL_PROPERTIES_SUBSCRIBED;
            reply.reason = SubscriptionReason::ALL_PROPERTIES_AVAILABLE;
        }
        return reply;
    }

    for (const auto& request : requests) {
        auto subscriptions = properties.find(request.propertyKey);
        if (subscriptions == properties.end()) {
            TPLOGI("Property not exposed");
            reply.reason = SubscriptionReason::PROPERTY_NOT_EXPOSED;
            continue;
        }
        // A key named twice adds two subscribers with the same id, and both count toward the total
        // below.
        subscriptions->second.addSubscription(PropertySubscriber(callback, request.notificationPolicy, id));
        reply.subscribedProperties.push_back(subscriptions->second.currentProperty());
        TPLOGI("Adding property subscriber to subscriptions. Notification policy :%s: PropSubscriptions Key : %s",
               request.notificationPolicy.policyParameter.c_str(), request.propertyKey.c_str());
    }
    // Example: with three requests and two known keys, 2 ≠ 3 and the list is non-empty, so the
    // result is FEW_PROPERTIES_SUBSCRIBED. An empty request list gives 0 == 0, which reports ALL
    // with nothing subscribed and keeps the id tracked.
    if (reply.subscribedProperties.size() == requests.size()) {
        reply.result = SubscriptionResult::ALL_PROPERTIES_SUBSCRIBED;
        reply.reason = SubscriptionReason::ALL_PROPERTIES_AVAILABLE;
    } else if (reply.subscribedProperties.empty()) {
        reply.result = SubscriptionResult::NO_PROPERTIES_SUBSCRIBED;
        // Nothing was subscribed, so the id is not left tracked.
        expirationTracker_.stopTracking(id);
    } else {
        reply.result = SubscriptionResult::FEW_PROPERTIES_SUBSCRIBED;
    }
    return reply;
}

SubscriptionReply PubSubTracker::renewSubscriber(const std::string& subscriptionId) {
    std::lock_guard lock(mutex_);
    // Any id is restarted with a full duration and reported RENEWED, whether or not addSubscriber
    // issued it.
    expirationTracker_.startTracking(subscriptionId, subscriptionDurationMillis);
    SubscriptionReply reply;
    reply.subscriptionId = subscriptionId;
    reply.expirationTimeInMillis = subscriptionDurationMillis;
    reply.result = SubscriptionResult::RENEWED;
    reply.reason = SubscriptionReason::RENEWAL_SUCCESSFUL;
    return reply;
}

void PubSubTracker::removeSubscriber(const std::string& subscriptionId) {
    std::lock_guard lock(mutex_);
    // The id is also removed from every publisher's every property, since one subscription can
    // span several.
    expirationTracker_.stopTracking(subscriptionId);
    for (auto& [publisher, properties] : publishers_) {
        for (auto& [key, subscriptions] : properties) {
            subscriptions.removeSubscription(subscriptionId);
        }
    }
}

// Peers on the LAN may subscribe again and again without ever cancelling:
// what expired more than a lifetime ago goes, so the lists stay bounded.
void PubSubTracker::pruneLongExpired(int64_t now) {
    // The age is the lifetime in seconds, 600000 / 1000 = 600. Example: an expiry at 1000 is
    // dropped at now 1601, since 601 > 600, but kept at 1600.
    auto dropped = expirationTracker_.dropExpiredFor(subscriptionDurationMillis / 1000, now);
    if (dropped.empty()) {
        return;
    }
    std::set<std::string> ids(dropped.begin(), dropped.end());
    for (auto& [publisher, properties] : publishers_) {
        for (auto& [key, subscriptions] : properties) {
            subscriptions.removeSubscriptions(ids);
        }
    }
}

} // namespace tidelink::service::event
