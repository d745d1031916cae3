#pragma once

#include "streaming/ProxyTarget.h"
#include "streaming/RelayContext.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

namespace orbelle::streaming {

// The origins one run of the proxy may fetch from: those handed out and
// those written into a playlist it relayed, each with the context its
// relays present upstream (the hand-out's, or the relayed playlist's; the
// latest registration of an origin wins). Registering an origin lets
// nothing through the address policy. Thread-safe.
class OriginRegistry {
public:
    explicit OriginRegistry(size_t maxOrigins);

    // False when the URL has no web origin or the registry is full.
    bool add(std::string_view url, const RelayContext& context);
    bool allows(std::string_view url) const;
    // What a relay to the URL's origin presents; none when not registered.
    std::optional<RelayContext> contextOf(std::string_view url) const;
    void clear();

private:
    mutable std::mutex mutex_;
    size_t maxOrigins_;
    std::map<Origin, RelayContext> origins_;
};

} // namespace orbelle::streaming
