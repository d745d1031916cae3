#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace orbelle::adblock {

// Turns a filter list into WebKit content rules (a JSON array): blocking
// rules first, element hiding next, exceptions last, since
// "ignore-previous-rules" cancels only the rules before it. A rule that
// cannot be said in WebKit's terms without blocking more than it says is
// skipped and counted under its reason.
class ContentRuleTranslator {
public:
    struct Result {
        std::string json;
        std::size_t blocks = 0;
        std::size_t hidings = 0;
        std::size_t exceptions = 0;
        // Reason → rules.
        std::map<std::string, std::size_t> skipped;

        std::size_t emitted() const { return blocks + hidings + exceptions; }
        std::size_t skippedTotal() const;
    };

    // The list's text; its header and comment lines are not rules.
    static Result translate(std::string_view filterList);
};

} // namespace orbelle::adblock
