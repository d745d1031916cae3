#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tidelink::service::event {

// Wall-clock seconds; tests give their own.
using TpenClock = std::function<int64_t()>;

// The expiry time of every tracked subscription id. Not locked: the
// tracker that owns it holds its own lock around every use.
class SubsExpirationTracker {
public:
    explicit SubsExpirationTracker(TpenClock clock);

    // Expires at now + duration, in whole seconds; replaces an earlier entry.
    void startTracking(const std::string& subscriptionId, int64_t durationMillis);
    // An id that is not tracked counts as expired.
    bool isExpired(const std::string& subscriptionId, int64_t now) const;
    void stopTracking(const std::string& subscriptionId);
    // Stops tracking every id whose expiry lies more than `ageSeconds`
    // before now, and returns them.
    std::vector<std::string> dropExpiredFor(int64_t ageSeconds, int64_t now);
    size_t size() const noexcept { return expiries_.size(); }

private:
    TpenClock clock_;
    std::map<std::string, int64_t> expiries_;
};

} // namespace tidelink::service::event
