#pragma once

#include "dac/PropertySubscriber.h"
#include "dac/SubsExpirationTracker.h"
#include "interfaces/event/event_types.h"

#include <set>
#include <string>
#include <vector>

namespace tidelink::service::event {

// One property of one publisher: its current value and its subscribers in
// the order they came.
class PropertySubscriptions {
public:
    explicit PropertySubscriptions(const Property& property);

    void addSubscription(const PropertySubscriber& subscriber);
    void removeSubscription(const std::string& subscriptionId);
    void removeSubscriptions(const std::set<std::string>& subscriptionIds);
    void updateValue(const std::string& value);
    Property currentProperty() const { return property_; }

    // The callbacks of live subscriptions.
    std::vector<DeviceCallback> getValidSubscribers(const SubsExpirationTracker& tracker, int64_t now) const;
    // The callbacks of live subscriptions whose policy lets this change
    // through; only those have their filter state moved.
    std::vector<DeviceCallback> getNotifiableSubscribers(const Property& changed, const SubsExpirationTracker& tracker,
                                                         int64_t now);

    size_t subscriberCount() const noexcept { return subscribers_.size(); }

private:
    std::vector<PropertySubscriber> subscribers_;
    Property property_;
};

} // namespace tidelink::service::event
