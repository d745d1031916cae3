#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

namespace tidelink::service {

// How much one peer address may make the stack learn: a burst, then one
// more per refill period. Only the most recently active peers are tracked,
// so the table stays small whatever the number of addresses. Plain rules
// over the times handed in; the caller serialises calls.
class PeerRateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        int burst = 8;
        std::chrono::milliseconds refill{5000};
        size_t trackedPeers = 256;
    };

    PeerRateLimiter() : PeerRateLimiter(Limits()) {}
    explicit PeerRateLimiter(const Limits& limits) : limits_(limits) {}

    // True when the peer may do one more, which is then counted.
    bool admit(const std::string& peer, Clock::time_point now);

    size_t trackedPeers() const noexcept { return buckets_.size(); }

private:
    struct Bucket {
        int tokens = 0;
        Clock::time_point refilled;
        Clock::time_point lastSeen;
    };

    const Limits limits_;
    std::map<std::string, Bucket> buckets_;
};

} // namespace tidelink::service
