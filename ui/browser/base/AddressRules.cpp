#include "ui/browser/base/AddressRules.h"

#include "sdk/cpp/base/AddressSplit.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

namespace orbelle::ui {
namespace {

// The code point that starts at `at` and its length; a malformed byte is
// itself, one byte long.
std::pair<std::uint32_t, std::size_t> decodeAt(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4,
    // and anything else is 1. For example, C3 A9 gives length 2 and code (0x03 << 6) | 0x29 =
    // 0xE9.
    std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the text's end yields the lead byte alone, so callers still advance by
    // one.
    if (at + length > text.size())
        return {byte, 1};
    std::uint32_t code = length == 1 ? byte : length == 2 ? (byte & 0x1F) : length == 3 ? (byte & 0x0F) : (byte & 0x07);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        // Each following byte must have the form 10xxxxxx; otherwise the lead byte stands alone.
        if ((next & 0xC0) != 0x80)
            return {byte, 1};
        code = (code << 6) | (next & 0x3F);
    }
    return {code, length};
}

// Because a malformed byte decodes to its own value, a lone 0x85 or 0xA0 byte also counts here.
bool isSpaceOrLineEnd(std::uint32_t code) {
    return (code >= 0x09 && code <= 0x0D) || code == 0x20 || code == 0x85 || code == 0xA0 || code == 0x1680 ||
           (code >= 0x2000 && code <= 0x200A) || code == 0x2028 || code == 0x2029 || code == 0x202F ||
           code == 0x205F || code == 0x3000;
}

bool isUnreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isSubDelimiter(unsigned char c) {
    return std::string_view("!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// "http://" or "https://" where the text begins with it in any letter case;
// empty where it begins with neither.
std::string_view webSchemeOf(std::string_view text) {
    for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        if (text.size() >= scheme.size() &&
            std::equal(scheme.begin(), scheme.end(), text.begin(), [](char lower, char given) {
                return lower == std::tolower(static_cast<unsigned char>(given));
            }))
            return scheme;
    }
    return {};
}

} // namespace

// The first loop skips leading space. The second records the end just after each non-space code
// point, which drops trailing space. Text that is all space yields an empty string.
std::string AddressRules::trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto [code, length] = decodeAt(text, begin);
        if (!isSpaceOrLineEnd(code))
            break;
        begin += length;
    }
    std::size_t end = begin;
    for (std::size_t at = begin; at < text.size();) {
        auto [code, length] = decodeAt(text, at);
        at += length;
        if (!isSpaceOrLineEnd(code))
            end = at;
    }
    return std::string(text.substr(begin, end - begin));
}

// Works byte by byte, so each byte of a multi-byte character is escaped: "é" gives "%C3%A9" and a
// space gives "%20".
std::string AddressRules::escapeQuery(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@' || c == '/' || c == '?') {
            escaped += ch;
        } else {
            escaped += '%';
            escaped += kHex[c >> 4];
            escaped += kHex[c & 0xF];
        }
    }
    return escaped;
}

bool AddressRules::isValid(std::string_view address) {
    // The scheme must begin with a letter and go on with letters, digits, '+', '-' or '.'; "1a:b"
    // fails.
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(address[0])))
        return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(address[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    const bool hierarchical = address.substr(colon + 1, 2) == "//";
    std::size_t authorityEnd = colon + 1;
    if (hierarchical) {
        authorityEnd = std::min(address.find_first_of("/?#", colon + 3), address.size());
        if (authorityEnd == colon + 3)
            return false;
    }
    bool seenFragment = false;
    for (std::size_t i = colon + 1; i < address.size(); ++i) {
        const auto c = static_cast<unsigned char>(address[i]);
        if (c == '%') {
            // A '%' needs two hex digits after it, so "a:%4" fails and "a:%41" passes.
            if (i + 2 >= address.size() || !isHex(address[i + 1]) || !isHex(address[i + 2]))
                return false;
            i += 2;
            continue;
        }
        if (c == '#') {
            if (seenFragment)
                return false;
            seenFragment = true;
            continue;
        }
        if (c == '[' || c == ']') {
            // Brackets may appear only inside the authority.
            if (i >= authorityEnd)
                return false;
            continue;
        }
        if (!isUnreserved(c) && !isSubDelimiter(c) && c != ':' && c != '@' && c != '/' && c != '?')
            return false;
    }
    if (hierarchical) {
        // The port, when given, is digits.
        std::string_view authority = address.substr(colon + 3, authorityEnd - (colon + 3));
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        const std::size_t bracket = authority.rfind(']');
        const std::size_t portColon = authority.rfind(':');
        if (portColon != std::string_view::npos && (bracket == std::string_view::npos || portColon > bracket)) {
            for (char c : authority.substr(portColon + 1))
                if (!std::isdigit(static_cast<unsigned char>(c)))
                    return false;
        }
    }
    return true;
}

std::optional<std::string> AddressRules::addressFor(std::string_view fieldText, std::string_view searchHost) {
    const std::string text = trim(fieldText);
    std::string address;
    if (text.find('.') == std::string::npos || text.find(' ') != std::string::npos) {
        address = "https://" + std::string(searchHost) + "/search?q=" + escapeQuery(text);
    } else if (const std::string_view scheme = webSchemeOf(text); !scheme.empty()) {
        address = std::string(scheme) + text.substr(scheme.size());
    } else {
        address = "http://" + text;
    }
    if (!isValid(address))
        return std::nullopt;
    return address;
}

std::string AddressRules::hostOf(std::string_view address) {
    const auto split = tidelink::base::AddressSplit::of(address);
    // Empty when the address cannot be split.
    if (!split)
        return {};
    std::string lower(split->host);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::string AddressRules::hostExtract(std::string_view host) {
    std::string rest(host);
    // Removes each prefix wherever it occurs before splitting on dots. For example,
    // "m.example.com" becomes "example.com", whose longest label is "example".
    for (std::string_view part : {"accounts.", "www.", "m."})
        rest = replaceAll(std::move(rest), part, "");
    std::string longest;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t dot = rest.find('.', begin);
        const std::string piece = rest.substr(begin, dot == std::string::npos ? std::string::npos : dot - begin);
        if (piece.size() > longest.size())
            longest = piece;
        if (dot == std::string::npos)
            break;
        begin = dot + 1;
    }
    return longest;
}

std::string AddressRules::replaceAll(std::string text, std::string_view from, std::string_view to) {
    if (from.empty())
        return text;
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        // Skipping past the inserted text keeps a replacement that contains `from` from being
        // matched again.
        at += to.size();
    }
    return text;
}

} // namespace orbelle::ui
