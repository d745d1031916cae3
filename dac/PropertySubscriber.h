#pragma once

#include "interfaces/core/core_types.h"
#include "interfaces/tpen/tpen_types.h"

#include <cstdint>
#include <string>

namespace tidelink::service::event {

// One subscription of one callback to one property, with the filter state
// of its notification policy.
class PropertySubscriber {
public:
    PropertySubscriber(const DeviceCallback& callback, const NotificationPolicy& policy, const std::string& subscriptionId);

    // Whether a change to `newValue` at `now` is to be told; moves the
    // filter state. A RATE_BASED interval that is no integer answers false:
    // one peer's bad parameter must not stop the publisher's other changes.
    bool shouldNotify(const std::string& newValue, int64_t now);

    const DeviceCallback& callback() const noexcept { return callback_; }
    const NotificationPolicy& policy() const noexcept { return policy_; }
    const std::string& subscriptionId() const noexcept { return subscriptionId_; }

private:
    bool rateAllows(int64_t now);
    bool valueAllows(double newValue);

    DeviceCallback callback_;
    NotificationPolicy policy_;
    std::string subscriptionId_;
    int64_t lastNotificationTime_ = 0;
    double lastValue_ = 0;
};

// A decimal number as the C conversion reads it, whatever the process
// locale: a text that does not begin with a number reads 0.
double parseDecimal(const std::string& text);

} // namespace tidelink::service::event
