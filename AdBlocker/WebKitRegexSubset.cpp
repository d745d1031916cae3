#include "AdBlocker/WebKitRegexSubset.h"

#include <cctype>

namespace orbelle::adblock {

namespace {

bool isEscapablePunctuation(char c) {
    return std::ispunct(static_cast<unsigned char>(c)) != 0;
}

} // namespace

bool WebKitRegexSubset::accepts(std::string_view pattern) {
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
            size_t j = i + 1;
            if (j < pattern.size() && pattern[j] == '^')
                ++j;
            const size_t first = j;
            for (; j < pattern.size() && !(pattern[j] == ']' && j > first); ++j) {
                if (pattern[j] == '\\') {
                    if (j + 1 >= pattern.size() || !isEscapablePunctuation(pattern[j + 1]))
                        return false;
                    ++j;
                } else if (pattern[j] == '[') {
                    return false;
                }
            }
            if (j >= pattern.size())
                return false;
            i = j;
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
