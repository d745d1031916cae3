/*
 * Maps each URL's origin, found by ProxyTarget::originOf before locking, to the relay context last
 * registered for it, under one mutex and a cap of maxOrigins_ distinct origins.
 */
#include "streaming/OriginRegistry.h"

namespace orbelle::streaming {

OriginRegistry::OriginRegistry(size_t maxOrigins) : maxOrigins_(maxOrigins) {}

bool OriginRegistry::add(std::string_view url, const RelayContext& context) {
    auto origin = ProxyTarget::originOf(url);
    if (!origin) {
        return false;
    }
    std::lock_guard lock(mutex_);
    // A known origin is replaced even when the map is full; only a new one counts against the cap.
    if (!origins_.contains(*origin) && origins_.size() >= maxOrigins_) {
        return false;
    }
    origins_[*origin] = context;
    return true;
}

bool OriginRegistry::allows(std::string_view url) const {
    auto origin = ProxyTarget::originOf(url);
    std::lock_guard lock(mutex_);
    // A URL without an origin is never allowed.
    return origin && origins_.contains(*origin);
}

std::optional<RelayContext> OriginRegistry::contextOf(std::string_view url) const {
    auto origin = ProxyTarget::originOf(url);
    if (!origin) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    auto found = origins_.find(*origin);
    if (found == origins_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void OriginRegistry::clear() {
    std::lock_guard lock(mutex_);
    origins_.clear();
}

} // namespace orbelle::streaming
