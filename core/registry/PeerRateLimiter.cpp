/*
 * Keeps one token bucket per peer string in a map, driven only by the times the caller passes in.
 */
#include "core/registry/PeerRateLimiter.h"

#include <algorithm>

namespace tidelink::service {

bool PeerRateLimiter::admit(const std::string& peer, Clock::time_point now) {
    auto found = buckets_.find(peer);
    if (found == buckets_.end()) {
        // A new peer on a full table evicts the peer with the oldest lastSeen, found by a linear
        // scan. The empty check keeps a trackedPeers of 0 from erasing end().
        if (buckets_.size() >= limits_.trackedPeers && !buckets_.empty()) {
            auto oldest = std::min_element(buckets_.begin(), buckets_.end(), [](const auto& a, const auto& b) {
                return a.second.lastSeen < b.second.lastSeen;
            });
            buckets_.erase(oldest);
        }
        Bucket fresh;
        fresh.tokens = limits_.burst;
        fresh.refilled = now;
        found = buckets_.emplace(peer, fresh).first;
    }
    Bucket& bucket = found->second;
    bucket.lastSeen = now;
    // Only whole periods count, and refilled advances by just those, so the remainder carries
    // over. For example, with burst 8, refill 5000 ms and 0 tokens at t=0, a call at t=12 s gives
    // periods 2, tokens 2 and refilled 10 s. Tokens are capped at burst, and a zero refill never
    // adds any.
    if (limits_.refill.count() > 0 && now > bucket.refilled) {
        const auto periods = (now - bucket.refilled) / limits_.refill;
        if (periods > 0) {
            bucket.tokens = static_cast<int>(std::min<long long>(limits_.burst, bucket.tokens + periods));
            bucket.refilled += periods * limits_.refill;
        }
    } else if (now < bucket.refilled) {
        bucket.refilled = now;
    }
    if (bucket.tokens <= 0) {
        return false;
    }
    --bucket.tokens;
    return true;
}

} // namespace tidelink::service
