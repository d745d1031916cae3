/*
 * Decides which addresses the proxy may reach by turning each address into 16 IPv6 bytes, with
 * IPv4 in its mapped form. Those bytes are tested against fixed internal ranges, this machine's
 * own addresses, TV addresses and the named exceptions. readHost judges a URL host from its text
 * alone, and allows judges one numeric address. place joins them: it reads the host as written
 * and, only when that gives Outside, resolves it and asks allows about each address.
 */
#include "streaming/AddressPolicy.h"

#include "streaming/UrlHost.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

namespace orbelle::streaming {

namespace {

// An address as 16 bytes of IPv6; IPv4 as its mapped form, so that
// "::ffff:127.0.0.1" and "127.0.0.1" are one address.
using Bytes = std::array<uint8_t, 16>;

Bytes mapped(const in_addr& v4) {
    Bytes bytes{};
    bytes[10] = 0xff;
    bytes[11] = 0xff;
    std::memcpy(bytes.data() + 12, &v4, 4);
    return bytes;
}

// inet_pton needs a NUL-terminated string, hence the copy; the IPv4 try comes first, so dotted
// text never takes the IPv6 path.
std::optional<Bytes> parse(std::string_view text) {
    std::string copy(text);
    Bytes bytes{};
    in_addr v4{};
    if (inet_pton(AF_INET, copy.c_str(), &v4) == 1) {
        return mapped(v4);
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, copy.c_str(), &v6) == 1) {
        std::memcpy(bytes.data(), &v6, 16);
        return bytes;
    }
    return std::nullopt;
}

bool isMappedV4(const Bytes& b) {
    return std::all_of(b.begin(), b.begin() + 10, [](uint8_t x) { return x == 0; }) && b[10] == 0xff && b[11] == 0xff;
}

bool internal(const Bytes& b) {
    if (isMappedV4(b)) {
        uint8_t first = b[12];
        bool unspecified = first == 0;  // 0.0.0.0/8: "this network"
        bool loopback = first == 127;
        bool linkLocal = first == 169 && b[13] == 254;
        bool multicast = first >= 224 && first <= 239;
        return unspecified || loopback || linkLocal || multicast;
    }
    bool zeroPrefix = std::all_of(b.begin(), b.begin() + 15, [](uint8_t x) { return x == 0; });
    bool unspecified = zeroPrefix && b[15] == 0;
    bool loopback = zeroPrefix && b[15] == 1;
    // This is fe80::/10: for fe80:: the second byte 0x80 masked with 0xc0 gives 0x80, so it
    // matches; febf:: matches too, and fec0:: does not.
    bool linkLocal = b[0] == 0xfe && (b[1] & 0xc0) == 0x80;
    bool multicast = b[0] == 0xff;
    return unspecified || loopback || linkLocal || multicast;
}

} // namespace

AddressPolicy::AddressPolicy(std::vector<std::string> ownAddresses, std::vector<Exception> exceptions,
                             std::vector<std::string> tvAddresses)
    : ownAddresses_(std::move(ownAddresses)), exceptions_(std::move(exceptions)),
      tvAddresses_(std::move(tvAddresses)) {}

bool AddressPolicy::isInternal(std::string_view numericAddress) {
    auto bytes = parse(numericAddress);
    // Text that does not parse counts as internal.
    return !bytes || internal(*bytes);
}

AddressPolicy::Reading AddressPolicy::readHost(std::string_view urlHost) {
    auto host = UrlHost::mapped(urlHost);
    if (!host)
        return Reading::Unplaced;
    if (host->front() == '[') {
        auto bytes = parse(std::string_view(*host).substr(1, host->size() - 2));
        return bytes && internal(*bytes) ? Reading::Inside : Reading::Outside;
    }
    // The trailing dot is dropped so that "localhost." matches.
    if (host->back() == '.')
        host->pop_back();
    if (*host == "localhost" || host->ends_with(".localhost"))
        return Reading::Inside;
    // The parser gave every IPv4 spelling as dotted decimal.
    in_addr v4{};
    return inet_pton(AF_INET, host->c_str(), &v4) == 1 && internal(mapped(v4)) ? Reading::Inside : Reading::Outside;
}

bool AddressPolicy::allows(std::string_view numericAddress, uint16_t port, std::string_view urlHost) const {
    auto bytes = parse(numericAddress);
    if (!bytes) {
        return false;
    }
    // A listed entry that does not parse gives an empty optional, which never equals the parsed
    // bytes.
    const auto listed = [&](const std::vector<std::string>& addresses) {
        return std::any_of(addresses.begin(), addresses.end(),
                           [&](const std::string& address) { return parse(address) == bytes; });
    };
    // This is checked before the exceptions, so a TV address is refused even when an exception
    // names it.
    if (listed(tvAddresses_)) {
        return false;
    }
    // External addresses that are not this machine's own are allowed without looking at the
    // exceptions.
    if (!internal(*bytes) && !listed(ownAddresses_)) {
        return true;
    }
    return std::any_of(exceptions_.begin(), exceptions_.end(), [&](const Exception& exception) {
        return exception.port == port && exception.host == urlHost && parse(exception.address) == bytes;
    });
}

AddressPolicy::Reading AddressPolicy::place(std::string_view url, const Resolve& resolve) const {
    std::string address(UrlHost::trimmed(url));
    std::erase(address, '\t');
    const auto named = UrlHost::named(address);
    if (!named)
        return Reading::Unplaced;
    const Reading written = readHost(named->host);
    if (written != Reading::Outside)
        return written;
    // readHost returned Outside, which needs UrlHost::mapped to have given a host for this same
    // text.
    std::string host = *UrlHost::mapped(named->host);
    uint16_t port = UrlHost::port(address, *named);
    std::vector<std::string> addresses;
    in_addr v4{};
    if (host.front() == '[') {
        addresses.push_back(host.substr(1, host.size() - 2));
    } else if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        addresses.push_back(host);
    } else {
        // The name as a resolver takes it.
        addresses = resolve(host.back() == '.' ? host.substr(0, host.size() - 1) : host);
        if (addresses.empty())
            return Reading::Unplaced;
    }
    // One refused address makes the whole host Inside, so a name that resolves to both an outside
    // address and a loopback address counts as Inside.
    const bool refused = std::any_of(addresses.begin(), addresses.end(),
                                     [&](const std::string& each) { return !allows(each, port, host); });
    return refused ? Reading::Inside : Reading::Outside;
}

} // namespace orbelle::streaming
