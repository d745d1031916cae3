#pragma once

#include "streaming/AddressPolicy.h"
#include "streaming/ProxyTarget.h"

#include <cstddef>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

namespace orbelle::streaming {

// The origins one run of the proxy may fetch from: those handed out and
// those written into a playlist it relayed. Only a hand-out that names an
// IPv4 literal (or "localhost") lets that exact address and port through
// the address policy. Thread-safe.
class OriginRegistry {
public:
    explicit OriginRegistry(size_t maxOrigins);

    enum class Source { HandOut, Playlist };
    // False when the URL has no web origin or the registry is full.
    bool add(std::string_view url, Source source);
    bool allows(std::string_view url) const;
    std::vector<AddressPolicy::Exception> literalExceptions() const;
    void clear();

private:
    mutable std::mutex mutex_;
    size_t maxOrigins_;
    std::set<Origin> origins_;
    std::vector<AddressPolicy::Exception> exceptions_;
};

} // namespace orbelle::streaming
