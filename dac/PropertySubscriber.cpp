/*
 * Decides, per subscription, whether a property change is passed on, under one of three
 * notification policies. shouldNotify is the single entry; it dispatches to the rate or value
 * filter, and these keep the per-subscriber state: the first evaluation time and the last seen
 * value. Both the new value and the policy parameter are read as decimals through a fixed "C"
 * numeric locale. The user's locale therefore does not change how "2.5" parses.
 */
#include "dac/PropertySubscriber.h"

#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/stringex.h"

#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <stdexcept>

namespace {
constexpr char kLogTag[] = "PropertySubscriber";

// The toolkit sets the user's LC_NUMERIC: "2.5" must not read 2 there.
locale_t numericCLocale() {
    // The locale is built once on first use, under the language's guarded static initialisation,
    // and is never freed. Every later parse reuses it.
    static locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}
} // namespace

namespace tidelink::service::event {

double parseDecimal(const std::string& text) { return strtod_l(text.c_str(), nullptr, numericCLocale()); }

PropertySubscriber::PropertySubscriber(const DeviceCallback& callback, const NotificationPolicy& policy,
                                       const std::string& subscriptionId)
    : callback_(callback), policy_(policy), subscriptionId_(subscriptionId) {}

// A policy type outside the three handled ones never notifies.
bool PropertySubscriber::shouldNotify(const std::string& newValue, int64_t now) {
    switch (policy_.policyType) {
    case NotificationPolicyType::IMMEDIATE:
        return true;
    case NotificationPolicyType::RATE_BASED:
        return rateAllows(now);
    case NotificationPolicyType::VALUE_BASED:
        // The new value is parsed only for VALUE_BASED. Text that does not start with a number
        // reads 0 and is compared as 0.
        return valueAllows(parseDecimal(newValue));
    default:
        return false;
    }
}

bool PropertySubscriber::rateAllows(int64_t now) {
    // The reference time is the first evaluation's only.
    if (lastNotificationTime_ == 0) {
        lastNotificationTime_ = now;
        return true;
    }
    int32_t intervalMillis = 0;
    try {
        // The interval comes from the policy text on every call, so a bad parameter fails each
        // evaluation after the first, not just once.
        intervalMillis = tidelink::base::parseInt(policy_.policyParameter);
    } catch (const std::runtime_error& e) {
        TPLOGE("Subscription %s: %s", subscriptionId_.c_str(), e.what());
        return false;
    }
    if (intervalMillis == 0) {
        return true;
    }
    // Unsigned, so a negative interval never lets a change through.
    uint64_t elapsedMillis = static_cast<uint64_t>(now - lastNotificationTime_) * 1000U;
    return elapsedMillis > static_cast<uint64_t>(static_cast<int64_t>(intervalMillis));
}

bool PropertySubscriber::valueAllows(double newValue) {
    // A non-finite reading, such as text that parses to NaN or infinity, always notifies and
    // leaves lastValue_ untouched.
    if (!std::isfinite(newValue)) {
        return true;
    }
    // lastValue_ moves on every finite reading, whether or not it notifies, and starts at 0. The
    // first reading is therefore compared with 0.
    double oldValue = lastValue_;
    lastValue_ = newValue;
    double threshold = parseDecimal(policy_.policyParameter);
    // The difference is rounded before the comparison. Example: the old value is 10, the new one
    // 12.6 and the threshold 2. |2.6| rounds to 3, and 3 > 2 notifies. A threshold that is not a
    // number reads 0, so any change that rounds to 1 or more passes.
    return std::isfinite(threshold) && std::round(std::fabs(newValue - oldValue)) > threshold;
}

} // namespace tidelink::service::event
