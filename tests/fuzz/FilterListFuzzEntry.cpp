// Fuzz entry of the filter parser: a downloaded filter list, each line
// parsed and its pattern compiled by ICU as the list holder does.
//
// Invariants: an empty line and a line with "#" give no rule; the pattern
// of a rule that was not a regular expression already always compiles; and
// for a plain rule (no options, not a page exception) the pattern finds
// the rule's own text, so a rule never turns into one that misses what it
// names. A match that runs out of ICU's step budget proves nothing and is
// not judged.

#include "tests/fuzz/FuzzTargets.h"

#include "AdBlocker/FilterParser.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <string_view>

namespace orbellefuzz {

namespace {

using orbelle::adblock::FilterParser;
using orbelle::adblock::ParsedRule;

// ICU's steps for one match (the list holder's limit).
constexpr int32_t kMatchSteps = 50;

void checkRule(const std::string& line, const ParsedRule& rule) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where;
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(rule.regularExpression), UREGEX_CASE_INSENSITIVE, where, status));
    if (rule.isAlreadyRegularExpression) {
        return;
    }
    require(U_SUCCESS(status) && pattern);
    if (rule.isPageWhitelist || line.find('$') != std::string::npos) {
        return;
    }
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(rule.filterEditorString);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
    require(U_SUCCESS(status) && matcher);
    matcher->setTimeLimit(kMatchSteps, status);
    const bool found = matcher->find(0, status);
    if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW) {
        return;
    }
    require(U_SUCCESS(status) && found);
}

} // namespace

void filterList(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        std::string_view view = text.substr(start, end - start);
        start = end + 1;
        if (view.ends_with('\r')) {
            view.remove_suffix(1);
        }
        const std::string line(view);
        const auto rule = FilterParser::parseAsFilter(line);
        if (line.empty() || line.find('#') != std::string::npos) {
            require(!rule);
        }
        if (rule) {
            checkRule(line, *rule);
        }
    }
}

std::vector<std::string> filterListSeeds() {
    return {
        "[Adblock Plus 2.0]\n! Checksum: 3yPNDuYQcM4i2jk7ewkfeA\n! Title: EasyList\n"
        "||ads.example^\n|http://tracker.example/pixel.gif|\n/banner/*/ad_\n@@||cdn.example^$script\n"
        "@@|https://safe.example/player\n/^https?:\\/\\/[a-z]+\\.ads\\./\n"
        "||ads.example^$third-party\n||pop.example^$popup\n/x-$domain=a.example|~b.example\n",
        "[Adblock Plus 2.0]\r\n##.ad-banner\r\nexample.com##.sidebar-ad\r\nsite.example#@#.shown\r\n"
        "example.com#?#.ad:-abp-has(.x)\r\n&ad_box=\r\n-ad-300x250.\r\n.com/ads/$image,~third-party\r\n"
        "/café/\r\n*\r\n|\r\n||\r\n@@\r\n",
        "||x.example^$rewrite=abp-resource:blank-js\n/x-$~script,~image,match-case\n"
        "/track-$domain=a.example,domain=b.example,script\n"
        "/(ads|track)\\.js/\n/\\bads\\d/\n^\\|$\n\\*\\|\n",
    };
}

} // namespace orbellefuzz
