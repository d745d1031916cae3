#include "streaming/AddressPolicy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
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
    bool linkLocal = b[0] == 0xfe && (b[1] & 0xc0) == 0x80;
    bool multicast = b[0] == 0xff;
    return unspecified || loopback || linkLocal || multicast;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Every "%XX" as its byte; a '%' without two hex digits stays.
std::string percentDecoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const int high = text[i] == '%' && i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
        if (low < 0) {
            decoded += text[i];
            continue;
        }
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

} // namespace

AddressPolicy::AddressPolicy(std::vector<std::string> ownAddresses, std::vector<Exception> exceptions)
    : ownAddresses_(std::move(ownAddresses)), exceptions_(std::move(exceptions)) {}

bool AddressPolicy::isInternal(std::string_view numericAddress) {
    auto bytes = parse(numericAddress);
    return !bytes || internal(*bytes);
}

bool AddressPolicy::isInternalHost(std::string_view urlHost) {
    // A URL parser decodes a host before it reads it as a name or an
    // address ("%31%32%37.0.0.1" is 127.0.0.1); an IPv6 literal is not.
    std::string host = urlHost.starts_with('[') ? std::string(urlHost) : percentDecoded(urlHost);
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!host.empty() && host.back() == '.')
        host.pop_back();
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        // A zone names an interface, not another address.
        host = host.substr(0, host.find('%'));
        auto bytes = parse(host);
        return bytes && internal(*bytes);
    }
    if (host == "localhost" || host.ends_with(".localhost"))
        return true;
    // inet_aton would stop at a space and take what came before it.
    if (std::any_of(host.begin(), host.end(), [](unsigned char c) { return std::isspace(c) != 0; }))
        return false;
    // inet_aton takes the shorthand and octal and hex parts that URL hosts
    // and resolvers accept; inet_pton does not.
    in_addr v4{};
    return inet_aton(host.c_str(), &v4) != 0 && internal(mapped(v4));
}

bool AddressPolicy::allows(std::string_view numericAddress, uint16_t port, std::string_view urlHost) const {
    auto bytes = parse(numericAddress);
    if (!bytes) {
        return false;
    }
    bool own = std::any_of(ownAddresses_.begin(), ownAddresses_.end(),
                           [&](const std::string& address) { return parse(address) == bytes; });
    if (!internal(*bytes) && !own) {
        return true;
    }
    return std::any_of(exceptions_.begin(), exceptions_.end(), [&](const Exception& exception) {
        return exception.port == port && exception.host == urlHost && parse(exception.address) == bytes;
    });
}

} // namespace orbelle::streaming
