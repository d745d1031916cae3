/*
 * Maps subscription ids to absolute expiry times in whole seconds, using the injected clock when
 * tracking starts and a caller-given `now` when checking. Ids are added or refreshed by
 * startTracking, removed by stopTracking, or removed in bulk once long expired.
 */
#include "dac/SubsExpirationTracker.h"

#include "sdk/cpp/base/Logger.h"

#include <utility>

namespace {
constexpr char kLogTag[] = "SubsExpirationTracker";
}

namespace tidelink::service::event {

SubsExpirationTracker::SubsExpirationTracker(TpenClock clock) : clock_(std::move(clock)) {}

void SubsExpirationTracker::startTracking(const std::string& subscriptionId, int64_t durationMillis) {
    int64_t now = clock_();
    // Integer division truncates: 1500 ms gives 1 second of life.
    int64_t durationSeconds = durationMillis / 1000;
    int64_t expiry = now + durationSeconds;
    expiries_[subscriptionId] = expiry;
    TPLOGI("Starting to track time. system time in secs string :%s. Absolute expiration time :%s, expr time in seconds :%s",
           std::to_string(now).c_str(), std::to_string(expiry).c_str(), std::to_string(durationSeconds).c_str());
}

bool SubsExpirationTracker::isExpired(const std::string& subscriptionId, int64_t now) const {
    TPLOGI("Checking expiration for :%s, at time :%s", subscriptionId.c_str(), std::to_string(now).c_str());
    auto found = expiries_.find(subscriptionId);
    if (found == expiries_.end()) {
        TPLOGI("Subscription is not being tracked");
        return true;
    }
    TPLOGI("Expiration time :%s", std::to_string(found->second).c_str());
    // A subscription is already expired at the very second its expiry is reached. Example: with an
    // expiry of 700, it is live at 699 and expired at 700.
    return static_cast<uint64_t>(now) >= static_cast<uint64_t>(found->second);
}

void SubsExpirationTracker::stopTracking(const std::string& subscriptionId) { expiries_.erase(subscriptionId); }

std::vector<std::string> SubsExpirationTracker::dropExpiredFor(int64_t ageSeconds, int64_t now) {
    std::vector<std::string> dropped;
    for (auto entry = expiries_.begin(); entry != expiries_.end();) {
        // Strictly greater: an id exactly `ageSeconds` past expiry is kept.
        if (now - entry->second > ageSeconds) {
            dropped.push_back(entry->first);
            // erase returns the next iterator, so the loop goes on safely after removal.
            entry = expiries_.erase(entry);
        } else {
            ++entry;
        }
    }
    return dropped;
}

} // namespace tidelink::service::event
