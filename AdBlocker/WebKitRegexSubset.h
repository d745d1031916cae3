#pragma once

#include <string_view>

namespace orbelle::adblock {

// The regular expressions WebKit's content-rule compiler takes in a
// url-filter. One it refuses fails the whole list, so every filter is
// checked before it is written. Taken: ASCII, ".", character classes,
// groups, "* + ?" after an atom, escaped punctuation, "^" first and "$"
// last. Refused: the empty pattern, "|", "{n}", letter and digit escapes
// ("\b", "\d"), "(?", and "^"/"$" anywhere else.
class WebKitRegexSubset {
public:
    static bool accepts(std::string_view pattern);
};

} // namespace orbelle::adblock
