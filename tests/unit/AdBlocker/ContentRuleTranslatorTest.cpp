/*
 * Checks that ContentRuleTranslator::translate turns a filter list into a JSON array of rules,
 * each a trigger and an action. The tests parse the returned JSON with nlohmann::json and compare
 * whole rules, the counts per kind and the map of skip reasons. The only() helper wraps one filter
 * line in a list header, so most cases fit one table of filter and expected rule. The last test
 * calls WebKitRegexSubset::accepts directly, including on patterns the translator itself writes.
 */
#include "AdBlocker/ContentRuleTranslator.h"
#include "AdBlocker/WebKitRegexSubset.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orbelle::adblock {
namespace {

using json = nlohmann::json;

// Adds the header and a trailing newline so the translator sees a whole one-filter list. If there
// is no rule, it returns a null json, so the caller's comparison fails instead of indexing an
// empty array.
json only(const std::string& line) {
    const auto result = ContentRuleTranslator::translate("[Adblock Plus 2.0]\n" + line + "\n");
    const json rules = json::parse(result.json);
    EXPECT_EQ(rules.size(), 1u) << line << " gave " << result.json;
    return rules.empty() ? json() : rules[0];
}

// The expected rule is parsed before comparing, so only its keys and values matter, not their
// order in the text.
struct RuleRow {
    const char* filter;
    const char* rule;
};

TEST(ContentRuleTranslatorTest, EachFilterShapeBecomesItsTriggerAndAction) {
    // '||host^' becomes a scheme, optional subdomains, the escaped host and '[/:]'. A '^' inside
    // the pattern becomes a class outside letters, digits and '_.%-'; at the end it becomes a
    // group that also lets the URL end. '|' anchors the start or end, '*' becomes '.*' and other
    // metacharacters are escaped. Options fill load-type, sorted resource-type, if-domain or
    // unless-domain, with names lowercased and prefixed by '*'. '@@' gives ignore-previous-rules,
    // '##' gives css-display-none, and a rule with no pattern gets '.*'.
    const RuleRow rows[] = {
        {"||ads.example^", R"({"trigger":{"url-filter":"^[^:]+://+([^/:]+\\.)?ads\\.example[/:]"},"action":{"type":"block"}})"},
        {"||ads.example^*.js", R"({"trigger":{"url-filter":"^[^:]+://+([^/:]+\\.)?ads\\.example[/:].*\\.js"},"action":{"type":"block"}})"},
        {"|http://x.example/", R"({"trigger":{"url-filter":"^http://x\\.example/"},"action":{"type":"block"}})"},
        {".swf|", R"({"trigger":{"url-filter":"\\.swf$"},"action":{"type":"block"}})"},
        {"/ad*banner", R"({"trigger":{"url-filter":"/ad.*banner"},"action":{"type":"block"}})"},
        {"/ad^banner", R"({"trigger":{"url-filter":"/ad[^a-z0-9_.%-]banner"},"action":{"type":"block"}})"},
        {"/adframe^", R"({"trigger":{"url-filter":"/adframe([^a-z0-9_.%-].*)?$"},"action":{"type":"block"}})"},
        {"/a+b?(c)|", R"({"trigger":{"url-filter":"/a\\+b\\?\\(c\\)$"},"action":{"type":"block"}})"},
        {"||adserver.example^$third-party",
         R"({"trigger":{"url-filter":"^[^:]+://+([^/:]+\\.)?adserver\\.example[/:]","load-type":["third-party"]},"action":{"type":"block"}})"},
        {"/own-$~third-party", R"({"trigger":{"url-filter":"/own-","load-type":["first-party"]},"action":{"type":"block"}})"},
        {"/x-$script,image,stylesheet",
         R"({"trigger":{"url-filter":"/x-","resource-type":["image","script","style-sheet"]},"action":{"type":"block"}})"},
        {"/x-$xmlhttprequest,subdocument",
         R"({"trigger":{"url-filter":"/x-","resource-type":["document","fetch","raw"]},"action":{"type":"block"}})"},
        {"/x-$media,font,popup,ping,websocket,other",
         R"({"trigger":{"url-filter":"/x-","resource-type":["font","media","other","ping","popup","websocket"]},"action":{"type":"block"}})"},
        {"/x-$~script,~image,~stylesheet,~xmlhttprequest,~subdocument,~media,~font,~popup,~ping,~websocket",
         R"({"trigger":{"url-filter":"/x-","resource-type":["other"]},"action":{"type":"block"}})"},
        {"/x-$domain=a.example|B.example",
         R"({"trigger":{"url-filter":"/x-","if-domain":["*a.example","*b.example"]},"action":{"type":"block"}})"},
        {"/x-$domain=~a.example", R"({"trigger":{"url-filter":"/x-","unless-domain":["*a.example"]},"action":{"type":"block"}})"},
        {"/x-$domain=a.example,script,domain=b.example|c.example",
         R"({"trigger":{"url-filter":"/x-","if-domain":["*a.example","*b.example","*c.example"],"resource-type":["script"]},"action":{"type":"block"}})"},
        {"/x-$match-case", R"({"trigger":{"url-filter":"/x-","url-filter-is-case-sensitive":true},"action":{"type":"block"}})"},
        {"/^https?:\\/\\/ads\\./", R"({"trigger":{"url-filter":"^https?:\\/\\/ads\\."},"action":{"type":"block"}})"},
        {"$script,domain=a.example",
         R"({"trigger":{"url-filter":".*","if-domain":["*a.example"],"resource-type":["script"]},"action":{"type":"block"}})"},
        {"@@||good.example^$script",
         R"({"trigger":{"url-filter":"^[^:]+://+([^/:]+\\.)?good\\.example[/:]","resource-type":["script"]},"action":{"type":"ignore-previous-rules"}})"},
        {"example.com,Example.org##.ad",
         R"({"trigger":{"url-filter":".*","if-domain":["*example.com","*example.org"]},"action":{"type":"css-display-none","selector":".ad"}})"},
        {"~example.com##.ad",
         R"({"trigger":{"url-filter":".*","unless-domain":["*example.com"]},"action":{"type":"css-display-none","selector":".ad"}})"},
        {"##.banner-slot", R"({"trigger":{"url-filter":".*"},"action":{"type":"css-display-none","selector":".banner-slot"}})"},
    };
    // SCOPED_TRACE names the filter in any failure from this row.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.filter);
        EXPECT_EQ(only(row.filter), json::parse(row.rule));
    }
}

TEST(ContentRuleTranslatorTest, RulesWebKitCannotTakeAreSkippedAndCounted) {
    // A filter is skipped as mixed domains when it names included and excluded domains together,
    // even across two domain= options or before '##'. Regexes with counted repeats, alternation,
    // '\b', '\d' or an empty body are refused, and negating all eleven types leaves none.
    const std::pair<const char*, const char*> rows[] = {
        {"/x-$csp=script-src 'none'", "unsupported option"},
        {"||x.example^$rewrite=abp-resource:blank-js", "unsupported option"},
        {"/x-$domain=a.example|~b.example", "mixed domains"},
        {"/track-$domain=a.example,domain=~b.example,script", "mixed domains"},
        {"a.example,~b.example##.ad", "mixed domains"},
        {"example.com#?#.ad:-abp-has(.x)", "extended element hiding"},
        {"example.com#$#abort-on-property-read x", "extended element hiding"},
        {"example.com#@#.ad", "element-hiding exception"},
        {"/café/", "non-ASCII"},
        {"/^https?:\\/\\/[a-z]{8}\\.xyz\\//", "regex outside WebKit's subset"},
        {"/(ads|track)\\.js/", "regex outside WebKit's subset"},
        {"/\\bads\\d/", "regex outside WebKit's subset"},
        {"//", "regex outside WebKit's subset"},
        {"/ad:\\/\\/_a[Adblock Plu-dz]+\\.ads\\./", "regex outside WebKit's subset"},
        {"/x-$~script,~image,~stylesheet,~xmlhttprequest,~subdocument,~media,~font,~popup,~ping,~websocket,~other",
         "no resource type left"},
    };
    for (const auto& [filter, reason] : rows) {
        SCOPED_TRACE(filter);
        const auto result = ContentRuleTranslator::translate(std::string("[Adblock Plus 2.0]\n") + filter + "\n");
        // skipped must equal a one-entry map, so the filter is counted once, under this reason
        // only.
        EXPECT_EQ(result.emitted(), 0u);
        EXPECT_EQ(result.skipped, (std::map<std::string, size_t>{{reason, 1}}));
    }
}

TEST(ContentRuleTranslatorTest, BlocksComeFirstHidingNextExceptionsLast) {
    // CRLF endings, a checksum comment and a blank line are included; they must give no rule and
    // no skip entry.
    const auto result = ContentRuleTranslator::translate(
        "[Adblock Plus 2.0]\r\n! Checksum: x\r\n@@/ok/\r\n##.ad\r\n/ads/\r\n"
        "##.shown\r\nsite.example#@#.shown\r\n\r\nexample.com##.ad2\r\n/more-ads/\r\n");
    const json rules = json::parse(result.json);
    std::vector<std::string> order;
    // Each rule is reduced to its action type and url-filter, so one comparison checks order and
    // content. Blocks, then hidings, then the exception, each in input order; an
    // ignore-previous-rules action only lifts rules placed before it.
    for (const auto& rule : rules)
        order.push_back(rule["action"]["type"].get<std::string>() + " " +
                        rule["trigger"]["url-filter"].get<std::string>());
    EXPECT_EQ(order, (std::vector<std::string>{"block ads", "block more-ads", "css-display-none .*",
                                               "css-display-none .*", "ignore-previous-rules ok"}));
    // The two blocks, the '##.ad' and 'example.com##.ad2' hidings, and the one '@@' exception.
    EXPECT_EQ(result.blocks, 2u);
    EXPECT_EQ(result.hidings, 2u);
    EXPECT_EQ(result.exceptions, 1u);
    // "/ads/" is a regular expression; the generic ".shown" has an exception on one site: left out.
    EXPECT_EQ(result.skipped, (std::map<std::string, size_t>{{"element-hiding exception", 1},
                                                             {"generic selector with an exception", 1}}));
}

// Accepted class edge cases: ']' is literal when first or escaped, and '-' is literal when first
// or last. A range may start at '-' or an escaped ']'.
TEST(WebKitRegexSubsetTest, AcceptsOnlyWhatWebKitCompiles) {
    for (const char* pattern : {"^[^:]+://+([^/:]+\\.)?ads\\.example[/:]", "/adframe([^a-z0-9_.%-].*)?$", ".*",
                                "a?b+c*", "[a-z\\]]x", "\\$\\|\\{", "[a-c-e]", "[--a]", "[a-]", "[\\]-a]", "[]a]"}) {
        SCOPED_TRACE(pattern);
        EXPECT_TRUE(WebKitRegexSubset::accepts(pattern));
    }
    // Rejected patterns include '$' before the end (even inside a group), '^' after the start, and
    // a quantifier with nothing or another quantifier before it. Unbalanced or empty groups,
    // non-ASCII bytes, a trailing backslash and the empty pattern are refused too, as are reversed
    // ranges whose ends are plain, '-' or escaped.
    for (const char* pattern : {"a|b", "a{2}", "\\bx", "\\d", "x$y", "(x$)", "(?=x)", "(?:x)", "a^", "*a", "a**",
                                "(a", "a)", "[a", "()", "caf\xc3\xa9", "a\\", "", "[z-a]", "[a-.]", "[a--]",
                                "[\\]-\\[]"}) {
        SCOPED_TRACE(pattern);
        EXPECT_FALSE(WebKitRegexSubset::accepts(pattern));
    }
}

} // namespace
} // namespace orbelle::adblock
