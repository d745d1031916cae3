#pragma once

#include "streaming/AddressPolicy.h"
#include "streaming/ProxyTarget.h"
#include "streaming/RelayContext.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace orbelle::streaming {

// The origins one run of the proxy may fetch from: those handed out and
// those written into a playlist it relayed, each with the context its
// relays present upstream (the hand-out's, or the relayed playlist's; the
// latest registration of an origin wins). Only a hand-out that names an
// IPv4 literal (or "localhost") lets that exact address and port through
// the address policy. Thread-safe.
class OriginRegistry {
public:
    explicit OriginRegistry(size_t maxOrigins);

    enum class Source { HandOut, Playlist };
    // False when the URL has no web origin or the registry is full.
    bool add(std::string_view url, Source source, const RelayContext& context);
    bool allows(std::string_view url) const;
    // What a relay to the URL's origin presents; none when not registered.
    std::optional<RelayContext> contextOf(std::string_view url) const;
    std::vector<AddressPolicy::Exception> literalExceptions() const;
    void clear();

private:
    mutable std::mutex mutex_;
    size_t maxOrigins_;
    std::map<Origin, RelayContext> origins_;
    std::vector<AddressPolicy::Exception> exceptions_;
};

} // namespace orbelle::streaming
