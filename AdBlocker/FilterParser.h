#pragma once

#include <optional>
#include <string>

namespace orbelle::adblock {

// One line of a filter list as the list holder reads it. A flag that the
// parse never set reads false ("IsWhitelist" is the only one set from the
// start).
struct ParsedRule {
    bool isWhitelist = false;
    bool isPageWhitelist = false;
    bool isAlreadyRegularExpression = false;
    bool hasBeginningAnchor = false;
    bool hasEndAnchor = false;
    // ICU syntax, UTF-8.
    std::string regularExpression;
    // The rule without the markers that became flags.
    std::string filterEditorString;

    bool isException() const { return isWhitelist || isPageWhitelist; }
    bool operator==(const ParsedRule&) const = default;
};

class FilterParser {
public:
    // None for an empty line, a comment or a line with a "#" anywhere.
    static std::optional<ParsedRule> parseAsFilter(const std::string& line);
};

} // namespace orbelle::adblock
