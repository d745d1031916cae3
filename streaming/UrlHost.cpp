#include "streaming/UrlHost.h"

#include "sdk/cpp/base/Utf8.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orbelle::streaming {

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// A linear scan over ranges that include both ends.
bool within(char32_t c, const Range* begin, const Range* end) {
    return std::any_of(begin, end, [c](const Range& range) { return c >= range.first && c <= range.last; });
}

// Mapped to nothing by the parser's Unicode mapping.
constexpr Range kIgnorable[] = {
    {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
    {0x180B, 0x180F}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
    {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0000, 0xE0FFF},
};

// Blocks whose characters compatibility mappings may turn into ASCII
// letters, digits or dots ("¹", "①", "ℓ", "ﬀ", "𝟏", "﹒"): a host with
// one is not placed.
constexpr Range kCompatible[] = {
    {0x0080, 0x00BF},   {0x0130, 0x0131},   {0x017F, 0x017F},   {0x01C4, 0x01CC},   {0x01F1, 0x01F3},
    {0x02B0, 0x02FF},   {0x1D00, 0x1DBF},   {0x1E9E, 0x1E9E},   {0x2000, 0x2BFF},   {0x2C7C, 0x2C7D},
    {0x3000, 0x33FF},   {0xA69C, 0xA69D},   {0xA770, 0xA770},   {0xA7F0, 0xA7FF},   {0xAB5C, 0xAB5F},
    {0xAB69, 0xAB69},   {0xFB00, 0xFB4F},   {0xFE10, 0xFE6F},   {0xFF00, 0xFF64},   {0xFFE0, 0xFFEF},
    {0x10780, 0x107BF}, {0x1D400, 0x1D7FF}, {0x1F100, 0x1F1FF}, {0x1FBF0, 0x1FBF9},
};

// The length of the UTF-8 sequence at the start of text when it is a
// C1 control, a no-break space or another Unicode space, separator or
// invisible format character; 0 otherwise.
std::size_t spaceLength(std::string_view text) {
    // Reading past the end yields 0, which matches no sequence, so short text gives 0 instead of
    // reading out of bounds.
    const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned a = byte(0);
    const unsigned b = byte(1);
    const unsigned c = byte(2);
    if (a == 0xC2 && b >= 0x80 && b <= 0xA0)
        return 2;  // U+0080..U+00A0
    const bool three = (a == 0xE1 && b == 0x9A && c == 0x80) ||                // U+1680
                       (a == 0xE1 && b == 0xA0 && c == 0x8E) ||                // U+180E
                       (a == 0xE2 && b == 0x80 && ((c >= 0x80 && c <= 0x8F) || // U+2000..U+200F
                                                   (c >= 0xA8 && c <= 0xAF))) || // U+2028..U+202F
                       (a == 0xE2 && b == 0x81 && c >= 0x9F && c <= 0xAF) ||   // U+205F..U+206F
                       (a == 0xE3 && b == 0x80 && c == 0x80) ||                // U+3000
                       (a == 0xEF && b == 0xBB && c == 0xBF);                  // U+FEFF
    return three ? 3 : 0;
}

// Every byte up to and including space, plus DEL, counts as trimmable.
bool isControlOrSpace(unsigned char c) { return c <= 0x20 || c == 0x7F; }

bool isSlash(char c) { return c == '/' || c == '\\'; }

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
    // A '%' needs two more characters after it, so a trailing "%4" stays as written. "%2E" becomes
    // '.', so an escaped dot separates labels like a written one.
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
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

// Well-formed UTF-8 as code points.
std::vector<char32_t> codePoints(std::string_view bytes) {
    // Expects UTF-8 already checked by the caller: the length comes from the lead byte alone. A
    // lead of 0xE3 gives length 3, and 0x7F >> 3 keeps its low four bits.
    std::vector<char32_t> points;
    points.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k)
            point = point << 6 | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        points.push_back(point);
        i += length;
    }
    return points;
}

// Only called for code points of 0x80 and above, so it starts at the two-byte form. U+00E9 gives
// 0xC3, then the shared last byte 0xA9.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    }
    out += static_cast<char>(0x80 | (c & 0x3F));
}

// '%' is forbidden because decoding has already run, so any '%' left is one that was not an
// escape. '.' stays allowed.
bool isForbiddenInHost(char c) {
    constexpr std::string_view kForbidden = "#%/:<>?@[\\]^|";
    return isControlOrSpace(static_cast<unsigned char>(c)) || kForbidden.find(c) != std::string_view::npos;
}

// There is always at least one part, and a trailing dot adds an empty last part: "a.b." gives a, b
// and an empty part.
std::vector<std::string_view> dotParts(std::string_view host) {
    std::vector<std::string_view> parts;
    for (std::size_t from = 0;;) {
        const std::size_t dot = host.find('.', from);
        parts.push_back(host.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from));
        if (dot == std::string_view::npos)
            return parts;
        from = dot + 1;
    }
}

// One part of an IPv4 address: decimal, "0x" hex or "0" octal; an empty
// rest after a prefix is 0. Values past 2^32 stay at 2^32.
std::optional<uint64_t> ipv4Number(std::string_view part) {
    // "0x1F" reads as 31 and "017" as 15; a lone "0" stays decimal, and "0x" alone is 0.
    if (part.empty())
        return std::nullopt;
    unsigned radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    uint64_t value = 0;
    for (char c : part) {
        const int digit = hexValue(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= radix)
            return std::nullopt;
        // Capping at 2^32 keeps value * radix inside 64 bits for any length. 2^32 is too large for
        // every position, so ipv4() still refuses it.
        value = std::min<uint64_t>(value * radix + static_cast<unsigned>(digit), uint64_t{1} << 32);
    }
    return value;
}

// Whether the parser reads the host as an IPv4 address: its last part
// (a trailing dot aside) is a number.
bool endsInNumber(std::string_view host) {
    // An all-digit last part counts even when it is not a valid number. "09" fails as octal but
    // still marks the host numeric, and ipv4() then refuses the host.
    auto parts = dotParts(host);
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    return (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; })) ||
           ipv4Number(last).has_value();
}

std::optional<std::string> ipv4(std::string_view host) {
    // With one dropped trailing dot "1.2.3." reads like "1.2.3". An empty part anywhere else fails
    // ipv4Number and refuses the host.
    auto parts = dotParts(host);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return std::nullopt;
    std::vector<uint64_t> numbers;
    for (std::string_view part : parts) {
        const auto number = ipv4Number(part);
        if (!number)
            return std::nullopt;
        numbers.push_back(*number);
    }
    if (std::any_of(numbers.begin(), numbers.end() - 1, [](uint64_t n) { return n > 255; }) ||
        numbers.back() >= uint64_t{1} << (8 * (5 - numbers.size())))
        return std::nullopt;
    uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "." +
           std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF);
}

// The scheme in lower case; "http" for a URL that begins with slashes,
// as the TV reads those.
std::string schemeOf(std::string_view url) {
    // OR-ing 0x20 lowers letters and leaves digits, '+', '-' and '.' unchanged.
    if (url.starts_with('/') || url.starts_with('\\'))
        return "http";
    std::string scheme(url.substr(0, url.find(':')));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(c | 0x20); });
    return scheme;
}

} // namespace

std::string_view UrlHost::trimmed(std::string_view text) {
    // The unsigned subtraction maps '!'..'~' to 0..0x5D. If both ends are such bytes there is
    // nothing to trim.
    const auto isPlain = [](char c) { return static_cast<unsigned char>(c - 0x21) < 0x5E; };
    if (text.empty() || (isPlain(text.front()) && isPlain(text.back())))
        return text;
    for (;;) {
        if (!text.empty() && isControlOrSpace(static_cast<unsigned char>(text.front()))) {
            text.remove_prefix(1);
        } else if (const std::size_t length = spaceLength(text)) {
            text.remove_prefix(length);
        } else {
            break;
        }
    }
    for (;;) {
        if (!text.empty() && isControlOrSpace(static_cast<unsigned char>(text.back()))) {
            text.remove_suffix(1);
        } else if (text.size() >= 2 && spaceLength(text.substr(text.size() - 2)) == 2) {
            text.remove_suffix(2);
        } else if (text.size() >= 3 && spaceLength(text.substr(text.size() - 3)) == 3) {
            text.remove_suffix(3);
        } else {
            return text;
        }
    }
}

std::optional<std::string_view> UrlHost::httpScheme(std::string_view text) {
    for (const std::string_view scheme : {std::string_view("http"), std::string_view("https")}) {
        // OR-ing 0x20 into each written byte compares letters without case, so "HTTPS:x" gives
        // "https". A scheme with no ':' after it gives nothing, and "http" fails on "https:"
        // before "https" matches.
        if (text.size() > scheme.size() && text[scheme.size()] == ':' &&
            std::equal(scheme.begin(), scheme.end(), text.begin(),
                       [](char lower, char written) { return lower == (written | 0x20); }))
            return scheme;
    }
    return std::nullopt;
}

std::optional<UrlHost::Named> UrlHost::named(std::string_view url) {
    // A leading double slash is scheme-relative and skips every following slash of either kind.
    // Otherwise a scheme and ':' are required, and file gives an empty host. Special schemes skip
    // any run of slashes, even none, so "http:a.example" names a.example; other schemes need
    // exactly "//".
    std::size_t start = 0;
    bool special = true;
    if (url.size() >= 2 && isSlash(url[0]) && isSlash(url[1])) {
        while (start < url.size() && isSlash(url[start]))
            ++start;
    } else {
        const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
        if (url.empty() || !isAlpha(url[0]))
            return std::nullopt;
        std::size_t colon = 1;
        while (colon < url.size() && (isAlpha(url[colon]) || (url[colon] >= '0' && url[colon] <= '9') ||
                                      url[colon] == '+' || url[colon] == '-' || url[colon] == '.'))
            ++colon;
        if (colon == url.size() || url[colon] != ':')
            return std::nullopt;
        std::string scheme(url.substr(0, colon));
        std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                       [](unsigned char c) { return static_cast<char>(c | 0x20); });
        start = colon + 1;
        if (scheme == "file")
            return Named{start, {}};
        special = scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
        if (special) {
            while (start < url.size() && isSlash(url[start]))
                ++start;
        } else if (url.substr(start).starts_with("//")) {
            start += 2;
        } else {
            return std::nullopt;
        }
    }
    // The authority ends at the first '/', '?' or '#', or at the end; that end is returned as
    // originLength.
    const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
    std::string_view host = url.substr(start, end - start);
    // A WHATWG parser ends a special authority at a backslash, others read
    // on to the next slash: two hosts, which no reading places.
    if (special && host.find('\\') != std::string_view::npos)
        return Named{end, host};
    if (const std::size_t at = host.rfind('@'); at != std::string_view::npos)
        host.remove_prefix(at + 1);
    // A bracketed host runs to its ']', or to the end if there is none. Any other host stops at
    // its first ':', where the port begins.
    if (host.starts_with('['))
        host = host.substr(0, std::min(host.find(']'), host.size() - 1) + 1);
    else
        host = host.substr(0, host.find(':'));
    return Named{end, host};
}

std::optional<std::string> UrlHost::mapped(std::string_view host) {
    if (host.empty())
        return std::nullopt;
    if (host.front() == '[') {
        // Parsing and printing back the literal gives one text for every way of writing the same
        // address, so "[0:0::1]" becomes "[::1]".
        if (host.size() < 2 || host.back() != ']')
            return std::nullopt;
        // A zone names an interface, not another address.
        std::string literal(host.substr(1, host.size() - 2));
        literal = literal.substr(0, literal.find('%'));
        in6_addr address{};
        std::array<char, INET6_ADDRSTRLEN> text{};
        if (inet_pton(AF_INET6, literal.c_str(), &address) != 1 ||
            !inet_ntop(AF_INET6, &address, text.data(), text.size()))
            return std::nullopt;
        return "[" + std::string(text.data()) + "]";
    }
    // Escapes are decoded before mapping, so an escaped letter or dot is treated like a written
    // one. Decoded bytes that are not UTF-8 refuse the host.
    const std::string decoded = percentDecoded(host);
    if (!tidelink::base::isValidUtf8(decoded))
        return std::nullopt;
    std::string out;
    out.reserve(decoded.size());
    for (char32_t c : codePoints(decoded)) {
        // Full-width ASCII shifts down by 0xFEE0, so U+FF41 becomes 'a'. The three full-stop forms
        // listed become '.'.
        if (c >= 0xFF01 && c <= 0xFF5E)
            c -= 0xFEE0;  // full-width ASCII
        else if (c == 0x3002 || c == 0xFF0E || c == 0xFF61)
            c = '.';
        if (c < 0x80) {
            // ASCII is lower-cased and kept, and ignorable characters vanish. A compatible
            // character refuses the whole host, while any other character is kept as UTF-8.
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
        } else if (within(c, std::begin(kIgnorable), std::end(kIgnorable))) {
            continue;
        } else if (within(c, std::begin(kCompatible), std::end(kCompatible))) {
            return std::nullopt;
        } else {
            appendUtf8(out, c);
        }
    }
    // Checked after mapping, so "%2F" or a full-width solidus refuses the host just like a written
    // '/'.
    if (out.empty() || std::any_of(out.begin(), out.end(), isForbiddenInHost))
        return std::nullopt;
    // A host whose last part is numeric is an address. It is turned into dotted decimal or
    // refused, never kept as a name.
    if (endsInNumber(out))
        return ipv4(out);
    return out;
}

std::uint16_t UrlHost::port(std::string_view url, const Named& named) {
    // named() returns host as a view into the same url, so its offset marks where the host ends.
    // Only the span up to originLength is read for a ':port'.
    const std::size_t hostEnd = static_cast<std::size_t>(named.host.data() - url.data()) + named.host.size();
    std::string_view rest = url.substr(hostEnd, named.originLength - std::min(hostEnd, named.originLength));
    if (rest.starts_with(':') && rest.size() > 1) {
        unsigned long value = 0;
        for (char c : rest.substr(1)) {
            if (c < '0' || c > '9' || value > 65535)
                return 0;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        return value > 65535 ? 0 : static_cast<std::uint16_t>(value);
    }
    const std::string scheme = schemeOf(url);
    // Any scheme other than http or https without a port gives 0, and origin() refuses that.
    return scheme == "http" ? 80 : scheme == "https" ? 443 : 0;
}

std::optional<std::string> UrlHost::origin(std::string_view url) {
    const auto named = UrlHost::named(url);
    if (!named)
        return std::nullopt;
    const auto host = mapped(named->host);
    const std::uint16_t number = port(url, *named);
    if (!host || number == 0)
        return std::nullopt;
    return schemeOf(url) + "://" + *host + ":" + std::to_string(number);
}

} // namespace orbelle::streaming
