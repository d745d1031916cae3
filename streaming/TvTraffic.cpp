/*
 * Tracks which peers are the TV being cast to and counts traffic toward it. castTo replaces the
 * address list and bumps generation_. Each Transfer re-checks its peer only when it sees a newer
 * generation, so counting a write usually takes no lock. Transfers that name a path sit in the
 * transfers_ multiset while they live, which is what sending() searches.
 */
#include "streaming/TvTraffic.h"

#include <algorithm>

namespace orbelle::streaming {

void TvTraffic::castTo(std::vector<std::string> addresses) {
    std::lock_guard lock(mutex_);
    addresses_ = std::move(addresses);
    generation_.fetch_add(1, std::memory_order_release);
}

// An empty peer sorts first, so lower_bound lands on the path's first entry. The loop then walks
// every peer of that path.
bool TvTraffic::sending(std::string_view path) const {
    std::lock_guard lock(mutex_);
    for (auto it = transfers_.lower_bound({std::string(path), std::string()});
         it != transfers_.end() && it->first == path; ++it) {
        if (isTv(it->second))
            return true;
    }
    return false;
}

bool TvTraffic::isTv(const std::string& peer) const {
    return std::find(addresses_.begin(), addresses_.end(), peer) != addresses_.end();
}

// Starting a transfer to the TV counts one, even before any byte is written.
TvTraffic::Transfer::Transfer(std::shared_ptr<TvTraffic> traffic, std::string peer, std::string path)
    : traffic_(std::move(traffic)), peer_(std::move(peer)), path_(std::move(path)) {
    if (!path_.empty()) {
        std::lock_guard lock(traffic_->mutex_);
        traffic_->transfers_.emplace(path_, peer_);
    }
    // Asking is a sign, as what comes of it is.
    if (toTv())
        traffic_->sent_.fetch_add(1, std::memory_order_relaxed);
}

TvTraffic::Transfer::~Transfer() {
    if (!traffic_ || path_.empty())
        return;
    std::lock_guard lock(traffic_->mutex_);
    // Erases a single entry, since the same path and peer may be registered by several live
    // transfers.
    const auto found = traffic_->transfers_.find({path_, peer_});
    if (found != traffic_->transfers_.end())
        traffic_->transfers_.erase(found);
}

TvTraffic::Transfer::Transfer(Transfer&& other) noexcept
    : traffic_(std::move(other.traffic_)), peer_(std::move(other.peer_)), path_(std::move(other.path_)),
      judgedUnder_(other.judgedUnder_), toTv_(other.toTv_) {
    // The moved-from object keeps no path and no traffic, so its destructor removes nothing.
    other.path_.clear();
}

void TvTraffic::Transfer::sent(uint64_t bytes) {
    if (bytes > 0 && traffic_ && toTv())
        traffic_->sent_.fetch_add(bytes, std::memory_order_relaxed);
}

bool TvTraffic::Transfer::toTv() {
    // judgedUnder_ starts at 0 and generation_ at 1, so the first call always judges the peer. The
    // generation is re-read under the lock so the judgement matches the addresses it used.
    const uint64_t generation = traffic_->generation_.load(std::memory_order_acquire);
    if (generation != judgedUnder_) {
        std::lock_guard lock(traffic_->mutex_);
        judgedUnder_ = traffic_->generation_.load(std::memory_order_relaxed);
        toTv_ = traffic_->isTv(peer_);
    }
    return toTv_;
}

} // namespace orbelle::streaming
