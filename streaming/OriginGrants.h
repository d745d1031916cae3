#pragma once

#include "streaming/AddressPolicy.h"
#include "streaming/ProxyTarget.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbelle::streaming {

// The origins of pages the user opened on this computer that the proxy
// relays to one TV while its cast lasts. Beside the services its owner
// names, this is the one way a relay reaches inside this machine: only
// that origin (scheme, host, port), only for requests from that TV's
// addresses, only until the grant is removed. Thread-safe.
class OriginGrants {
public:
    // What a relay goes under: the grant, and what it adds to the address
    // policy for the relay's connections.
    struct Use {
        std::uint64_t grant = 0;
        AddressPolicy::Exception exception;
    };

    // The origin of a page on this computer whose videos may be granted:
    // its host "localhost", a loopback IPv4 address or one of
    // ownAddresses, written as a literal; none for any other page (and for
    // names under "localhost" and IPv6 literals, which relays do not reach
    // by a known address).
    static std::optional<Origin> pageOrigin(std::string_view pageUrl, const std::vector<std::string>& ownAddresses);

    // Whether a TV handed the URL may read its host as the TV itself:
    // "localhost" or a name under it, a loopback or unspecified address in
    // any spelling, or a host that cannot be placed (UrlHost::mapped).
    static bool namesTheTvItself(std::string_view url);
    // The same, or the host is one of ownAddresses: what the proxy reaches
    // only under a grant.
    static bool namesThisMachine(std::string_view url, const std::vector<std::string>& ownAddresses);

    // Grants the origin to requests from the peers (numeric addresses);
    // 0, and nothing granted, without a peer.
    std::uint64_t add(const Origin& origin, std::vector<std::string> peers);
    void remove(std::uint64_t grant);
    void clear();

    // The newest grant under which the peer may have the URL fetched.
    std::optional<Use> find(std::string_view url, std::string_view peer) const;

private:
    struct Grant {
        Origin origin;
        std::vector<std::string> peers;  // canonical text
    };

    mutable std::mutex mutex_;
    std::uint64_t lastGrant_ = 0;
    std::map<std::uint64_t, Grant> grants_;
};

} // namespace orbelle::streaming
