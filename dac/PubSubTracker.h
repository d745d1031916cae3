#pragma once

#include "dac/PropertySubscriptions.h"
#include "dac/SubsExpirationTracker.h"
#include "interfaces/core/core_types.h"
#include "interfaces/event/event_types.h"
#include "interfaces/tpen/tpen_types.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tidelink::service::event {

// The whole state of the property-event group: publishers and their
// properties, subscriptions and their expiry. Both servers work on the one
// instance; every operation holds the one lock for its whole length.
// Expiry is judged when callbacks are picked; no timer runs.
class PubSubTracker {
public:
    using NotifiableMap = std::map<DeviceCallback, std::vector<Property>>;

    // The process's tracker: made at first use and never destroyed, so
    // stopping and starting the servers keeps its state.
    static PubSubTracker& instance();

    explicit PubSubTracker(TpenClock clock);
    PubSubTracker(const PubSubTracker&) = delete;
    PubSubTracker& operator=(const PubSubTracker&) = delete;

    void registerProperties(const Description& publisher, const std::vector<Property>& properties);
    void registerProperty(const Description& publisher, const Property& property);
    void publisherPropertiesChanged(const Description& publisher, const std::vector<Property>& properties);
    // Each callback once, by device uuid and then callback service, with
    // the changed properties it is to be told in the publisher's order.
    NotifiableMap getNotifiableSubscribers(const Description& publisher, const std::vector<Property>& changed,
                                           int64_t now);
    // The live callbacks of all the publisher's properties, each once; the
    // publisher is gone afterwards.
    std::vector<DeviceCallback> removePublisher(const Description& publisher, int64_t now);
    SubscriptionReply addSubscriber(const Description& publisher, const DeviceCallback& callback,
                                    const std::vector<PropertySubscriptionInfo>& requests);
    SubscriptionReply renewSubscriber(const std::string& subscriptionId);
    void removeSubscriber(const std::string& subscriptionId);

    int64_t now() const { return clock_(); }
    const int64_t subscriptionDurationMillis = 600000;

private:
    using Properties = std::map<std::string, PropertySubscriptions>;

    void registerPropertyLocked(const Description& publisher, const Property& property);
    void pruneLongExpired(int64_t now);

    TpenClock clock_;
    mutable std::mutex mutex_;
    std::map<Description, Properties> publishers_;
    SubsExpirationTracker expirationTracker_;
    int32_t lastSubscriptionId_ = 0;
};

} // namespace tidelink::service::event
