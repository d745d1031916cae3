/*
 * Compares and trims header text as plain bytes, without allocating; only ASCII letters change
 * case, and only spaces and tabs are trimmed.
 */
#include "streaming/HttpText.h"

namespace orbelle::streaming {

namespace {

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isSpace(char c) { return c == ' ' || c == '\t'; }

} // namespace

// A length mismatch is unequal at once, so "Host" and "Hosts" never reach the byte loop; bytes
// outside A–Z must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view trimmedOfSpaces(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace orbelle::streaming
