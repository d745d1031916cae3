/*
 * Keeps a mutex-guarded map of numbered grants, each pairing an origin with canonical peer
 * addresses, and supplies static checks on whether a URL's host is the TV or this machine.
 * Addresses compare only as canonical text, so IPv4-mapped and differently spelled IPv6 forms
 * match. add issues increasing numbers, and find prefers the newest match.
 */
#include "streaming/OriginGrants.h"

#include "streaming/UrlHost.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace orbelle::streaming {

namespace {

// An address as its one text: IPv4, also in its IPv4-mapped IPv6 form, as
// dotted decimal.
std::optional<std::string> canonical(std::string_view text) {
    // inet_pton needs a NUL-terminated string, which a string_view does not promise, hence the
    // copy.
    const std::string copy(text);
    char out[INET6_ADDRSTRLEN] = {};
    in_addr v4{};
    if (inet_pton(AF_INET, copy.c_str(), &v4) == 1)
        return inet_ntop(AF_INET, &v4, out, sizeof out) ? std::optional<std::string>(out) : std::nullopt;
    in6_addr v6{};
    if (inet_pton(AF_INET6, copy.c_str(), &v6) != 1)
        return std::nullopt;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(&v4, v6.s6_addr + 12, 4);
        return inet_ntop(AF_INET, &v4, out, sizeof out) ? std::optional<std::string>(out) : std::nullopt;
    }
    return inet_ntop(AF_INET6, &v6, out, sizeof out) ? std::optional<std::string>(out) : std::nullopt;
}

bool isOneOf(std::string_view address, const std::vector<std::string>& addresses) {
    const auto wanted = canonical(address);
    return wanted && std::any_of(addresses.begin(), addresses.end(),
                                 [&](const std::string& candidate) { return canonical(candidate) == wanted; });
}

// 127.0.0.0/8 and 0.0.0.0/8, also IPv4-mapped, and ::1 and ::: on the TV,
// the TV itself.
bool isLoopbackOrUnspecified(std::string_view address) {
    const auto text = canonical(address);
    if (!text)
        return false;
    in_addr v4{};
    if (inet_pton(AF_INET, text->c_str(), &v4) == 1) {
        const auto first = ntohl(v4.s_addr) >> 24;
        return first == 127 || first == 0;
    }
    return *text == "::1" || *text == "::";
}

// The host a URL names, as a lenient reader maps it; none for a path, an
// empty optional inside for a host that cannot be placed.
std::optional<std::optional<std::string>> mappedHost(std::string_view url) {
    std::string cleaned;
    // Tabs and line breaks are dropped anywhere in the URL before its host is read.
    for (char c : UrlHost::trimmed(url))
        if (c != '\t' && c != '\n' && c != '\r')
            cleaned += c;
    const auto named = UrlHost::named(cleaned);
    if (!named)
        return std::nullopt;
    auto host = UrlHost::mapped(named->host);
    // The brackets of an IPv6 literal and one trailing dot of a name are removed, so the checks
    // below see the bare host.
    if (host && host->front() == '[')
        *host = host->substr(1, host->size() - 2);
    else if (host && host->back() == '.')
        host->pop_back();
    return host;
}

AddressPolicy::Exception exceptionFor(const Origin& origin) {
    // Relays reach "localhost" by IPv4 only.
    return {origin.host, origin.host == "localhost" ? "127.0.0.1" : origin.host, origin.port};
}

} // namespace

std::optional<Origin> OriginGrants::pageOrigin(std::string_view pageUrl, const std::vector<std::string>& ownAddresses) {
    auto origin = ProxyTarget::originOf(pageUrl);
    if (!origin)
        return std::nullopt;
    const std::string address = exceptionFor(*origin).address;
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) != 1)
        return std::nullopt;
    // Any 127.x.x.x passes without having to be one of ownAddresses.
    const bool loopback = (ntohl(v4.s_addr) >> 24) == 127;
    if (!loopback && !isOneOf(address, ownAddresses))
        return std::nullopt;
    return origin;
}

bool OriginGrants::namesTheTvItself(std::string_view url) {
    const auto host = mappedHost(url);
    if (!host)
        return false;
    if (!*host)
        return true;
    const std::string& name = **host;
    return name == "localhost" || name.ends_with(".localhost") || isLoopbackOrUnspecified(name);
}

bool OriginGrants::namesThisMachine(std::string_view url, const std::vector<std::string>& ownAddresses) {
    if (namesTheTvItself(url))
        return true;
    const auto host = mappedHost(url);
    return host && *host && isOneOf(**host, ownAddresses);
}

std::uint64_t OriginGrants::add(const Origin& origin, std::vector<std::string> peers) {
    std::vector<std::string> canonicalPeers;
    for (const std::string& peer : peers)
        if (auto text = canonical(peer))
            canonicalPeers.push_back(*text);
    // When no peer parses, no number is used up; real grants start at 1 because lastGrant_ is
    // incremented first.
    if (canonicalPeers.empty())
        return 0;
    std::lock_guard lock(mutex_);
    const std::uint64_t grant = ++lastGrant_;
    grants_[grant] = {origin, std::move(canonicalPeers)};
    return grant;
}

void OriginGrants::remove(std::uint64_t grant) {
    std::lock_guard lock(mutex_);
    grants_.erase(grant);
}

void OriginGrants::clear() {
    std::lock_guard lock(mutex_);
    grants_.clear();
}

std::optional<OriginGrants::Use> OriginGrants::find(std::string_view url, std::string_view peer) const {
    const auto origin = ProxyTarget::originOf(url);
    const auto from = canonical(peer);
    if (!origin || !from)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    // Walking the map's increasing keys backwards visits newer grants first; the peer is compared
    // in the canonical text that add stored.
    for (auto it = grants_.rbegin(); it != grants_.rend(); ++it) {
        const Grant& grant = it->second;
        if (grant.origin == *origin && std::find(grant.peers.begin(), grant.peers.end(), *from) != grant.peers.end())
            return Use{it->first, exceptionFor(grant.origin)};
    }
    return std::nullopt;
}

} // namespace orbelle::streaming
