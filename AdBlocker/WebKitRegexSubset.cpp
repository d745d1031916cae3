#include "AdBlocker/WebKitRegexSubset.h"

#include <cctype>
#include <optional>
#include <utility>

namespace orbelle::adblock {

namespace {

bool isEscapablePunctuation(char c) {
    return std::ispunct(static_cast<unsigned char>(c)) != 0;
}

// One member of a character class at `at`: the character it stands for and
// where the next member begins; none when it is refused.
std::optional<std::pair<char, size_t>> classMember(std::string_view pattern, size_t at) {
    if (at >= pattern.size() || pattern[at] == '[')
        return std::nullopt;
    if (pattern[at] != '\\')
        return std::make_pair(pattern[at], at + 1);
    if (at + 1 >= pattern.size() || !isEscapablePunctuation(pattern[at + 1]))
        return std::nullopt;
    return std::make_pair(pattern[at + 1], at + 2);
}

// The "]" that closes the class opened at `open`; none when it is refused.
// A "]" right after the opening is a member. A range whose end comes before
// its start fails the whole list in WebKit.
std::optional<size_t> classEnd(std::string_view pattern, size_t open) {
    size_t at = open + 1;
    if (at < pattern.size() && pattern[at] == '^')
        ++at;
    const size_t first = at;
    while (at < pattern.size() && !(pattern[at] == ']' && at > first)) {
        const auto low = classMember(pattern, at);
        if (!low)
            return std::nullopt;
        at = low->second;
        // "-" before the closing "]" is a member, not a range.
        if (at + 1 < pattern.size() && pattern[at] == '-' && pattern[at + 1] != ']') {
            const auto high = classMember(pattern, at + 1);
            if (!high || high->first < low->first)
                return std::nullopt;
            at = high->second;
        }
    }
    if (at >= pattern.size())
        return std::nullopt;
    return at;
}

} // namespace

bool WebKitRegexSubset::accepts(std::string_view pattern) {
    if (pattern.empty())
        return false;
    for (char c : pattern) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            return false;
    }
    int depth = 0;
    // Whether the last thing read can take a quantifier.
    bool quantifiable = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        switch (c) {
        case '\\':
            if (i + 1 >= pattern.size() || !isEscapablePunctuation(pattern[i + 1]))
                return false;
            ++i;
            quantifiable = true;
            break;
        case '^':
            if (i != 0)
                return false;
            quantifiable = false;
            break;
        case '$':
            if (i + 1 != pattern.size() || depth != 0)
                return false;
            quantifiable = false;
            break;
        case '|':
        case '{':
        case '}':
            return false;
        case '(':
            if (i + 1 < pattern.size() && (pattern[i + 1] == '?' || pattern[i + 1] == ')'))
                return false;
            ++depth;
            quantifiable = false;
            break;
        case ')':
            if (--depth < 0)
                return false;
            quantifiable = true;
            break;
        case '*':
        case '+':
        case '?':
            if (!quantifiable)
                return false;
            quantifiable = false;
            break;
        case '[': {
            const auto end = classEnd(pattern, i);
            if (!end)
                return false;
            i = *end;
            quantifiable = true;
            break;
        }
        case ']':
            return false;
        default:
            quantifiable = true;
            break;
        }
    }
    return depth == 0;
}

} // namespace orbelle::adblock
