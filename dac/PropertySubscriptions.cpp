/*
 * Holds one property's current value and the ordered list of its subscribers, and answers which
 * callbacks to tell. Subscribers are added and removed by subscription id. The two query methods
 * filter by the shared expiration tracker at a given `now`. getNotifiableSubscribers also applies
 * each subscriber's policy, so it is non-const and moves filter state.
 */
#include "dac/PropertySubscriptions.h"

#include "sdk/cpp/base/Logger.h"

#include <algorithm>

namespace {
constexpr char kLogTag[] = "PropertySubscriptions";
}

namespace tidelink::service::event {

PropertySubscriptions::PropertySubscriptions(const Property& property) : property_(property) {}

void PropertySubscriptions::addSubscription(const PropertySubscriber& subscriber) { subscribers_.push_back(subscriber); }

void PropertySubscriptions::removeSubscription(const std::string& subscriptionId) {
    // Every entry carrying this id goes, so a duplicate add of the same id is removed in one call.
    // An unknown id changes nothing.
    std::erase_if(subscribers_, [&](const PropertySubscriber& s) { return s.subscriptionId() == subscriptionId; });
}

void PropertySubscriptions::removeSubscriptions(const std::set<std::string>& subscriptionIds) {
    // Removes by membership in the set; order of the remaining subscribers is kept.
    std::erase_if(subscribers_, [&](const PropertySubscriber& s) { return subscriptionIds.count(s.subscriptionId()) != 0; });
}

// Only the value changes; the key given at construction stays.
void PropertySubscriptions::updateValue(const std::string& value) { property_.value = value; }

std::vector<DeviceCallback> PropertySubscriptions::getValidSubscribers(const SubsExpirationTracker& tracker,
                                                                       int64_t now) const {
    TPLOGI("getValidSubscribers for %s. Size of subscribers :%d.", property_.key.c_str(),
           static_cast<int>(subscribers_.size()));
    std::vector<DeviceCallback> valid;
    for (const auto& subscriber : subscribers_) {
        TPLOGI("Looking at subscription id : %s. Service :%s, Device :%s. ", subscriber.subscriptionId().c_str(),
               subscriber.callback().callbackService.sid.c_str(), subscriber.callback().device.uuid.c_str());
        // A subscription the tracker no longer knows counts as expired and is left out. Its entry
        // stays in the list.
        if (!tracker.isExpired(subscriber.subscriptionId(), now)) {
            TPLOGI("Adding valid subscriber : %s", subscriber.callback().callbackService.sid.c_str());
            valid.push_back(subscriber.callback());
        }
    }
    return valid;
}

std::vector<DeviceCallback> PropertySubscriptions::getNotifiableSubscribers(const Property& changed,
                                                                            const SubsExpirationTracker& tracker,
                                                                            int64_t now) {
    std::vector<DeviceCallback> notifiable;
    for (auto& subscriber : subscribers_) {
        // The expiry test runs first and short-circuits. An expired subscriber's shouldNotify is
        // never called, so its rate and value state do not move.
        if (!tracker.isExpired(subscriber.subscriptionId(), now) && subscriber.shouldNotify(changed.value, now)) {
            TPLOGI("Adding call back : %s", subscriber.callback().callbackService.sid.c_str());
            notifiable.push_back(subscriber.callback());
        }
    }
    return notifiable;
}

} // namespace tidelink::service::event
