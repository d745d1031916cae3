#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orbelle::adblock {

// Checks and identities of list texts, before any of them replaces a file.
class ListText {
public:
    // A filter list begins with its "[Adblock" header (a captive portal's
    // page does not).
    static bool isFilterList(std::string_view text);
    // Content rules are a JSON array with at least one rule.
    static bool isContentRuleList(std::string_view text);
    // The text after the first `start` up to the next `end` (or the end of
    // the text); none when `start` is missing or nothing follows it.
    static std::optional<std::string> stringBetween(std::string_view text, std::string_view start,
                                                    std::string_view end);
    // What tells two filter lists apart: the "! Checksum: " text, or the
    // SHA-256 of the whole text when the list has none.
    static std::string identity(std::string_view filterList);
    // Lower case, by ICU's root rules.
    static std::string lowerCased(std::string_view text);
};

} // namespace orbelle::adblock
