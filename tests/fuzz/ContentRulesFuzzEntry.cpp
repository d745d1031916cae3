// Fuzz entry of the content-rule translation: a downloaded filter list made
// into the rules WebKit compiles. One rule WebKit refuses fails the whole
// list, so every rule written must pass what WebKit's compiler checks (each
// check below was seen to fail a list in WebKitGTK): a url-filter that is
// not empty and that an ECMAScript regular-expression compiler takes, at
// most one domain condition, domains in lower-case ASCII.
//
// Other invariants: the rules are a JSON array, blocks first, element
// hiding next, exceptions last, as many of each as counted; every rule line
// of the list is either written or counted as skipped.

#include "tests/fuzz/FuzzTargets.h"

#include "AdBlocker/ContentRuleTranslator.h"
#include "AdBlocker/WebKitRegexSubset.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <regex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace orbellefuzz {

namespace {

using json = nlohmann::json;
using orbelle::adblock::ContentRuleTranslator;
using orbelle::adblock::WebKitRegexSubset;

// The standard library's ECMAScript compiler recurses once per term; longer
// patterns are left to the subset check alone.
constexpr size_t kLongestCompiledPattern = 1000;
constexpr size_t kRememberedPatterns = 100000;

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

size_t ruleLines(std::string_view list) {
    size_t count = 0;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t end = std::min(list.find('\n', start), list.size());
        std::string_view line = list.substr(start, end - start);
        start = end + 1;
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (!line.empty() && !line.starts_with('!') && !line.starts_with('[')) {
            ++count;
        }
    }
    return count;
}

void checkUrlFilter(const json& filter) {
    require(filter.is_string());
    const auto& pattern = filter.get_ref<const std::string&>();
    require(!pattern.empty() && isAscii(pattern) && WebKitRegexSubset::accepts(pattern));
    if (pattern.size() > kLongestCompiledPattern) {
        return;
    }
    // Most inputs repeat the patterns of the one they were made from, and
    // the standard library's compiler is slow: each is compiled once.
    static std::unordered_set<std::string> compiled;
    if (compiled.count(pattern)) {
        return;
    }
    try {
        std::regex(pattern, std::regex::ECMAScript);
    } catch (const std::regex_error&) {
        require(false);
    }
    if (compiled.size() >= kRememberedPatterns) {
        compiled.clear();
    }
    compiled.insert(pattern);
}

void checkDomains(const json& domains) {
    require(domains.is_array() && !domains.empty());
    for (const auto& domain : domains) {
        require(domain.is_string());
        const auto& text = domain.get_ref<const std::string&>();
        require(text.starts_with('*') && isAscii(text));
        require(std::none_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
    }
}

void checkTrigger(const json& trigger) {
    require(trigger.is_object());
    checkUrlFilter(trigger.at("url-filter"));
    require(!(trigger.contains("if-domain") && trigger.contains("unless-domain")));
    for (const char* key : {"if-domain", "unless-domain"}) {
        if (trigger.contains(key)) {
            checkDomains(trigger.at(key));
        }
    }
    if (trigger.contains("resource-type")) {
        require(trigger.at("resource-type").is_array() && !trigger.at("resource-type").empty());
    }
}

} // namespace

void contentRules(const uint8_t* data, size_t size) {
    const std::string_view list(reinterpret_cast<const char*>(data), size);
    const auto result = ContentRuleTranslator::translate(list);
    require(result.emitted() + result.skippedTotal() == ruleLines(list));

    const json rules = json::parse(result.json, nullptr, false);
    require(!rules.is_discarded() && rules.is_array() && rules.size() == result.emitted());
    for (size_t i = 0; i < rules.size(); ++i) {
        const json& rule = rules[i];
        require(rule.is_object() && rule.size() == 2);
        checkTrigger(rule.at("trigger"));
        const json& action = rule.at("action");
        const std::string type = action.at("type").get<std::string>();
        if (i < result.blocks) {
            require(type == "block");
        } else if (i < result.blocks + result.hidings) {
            require(type == "css-display-none" && action.at("selector").is_string());
        } else {
            require(type == "ignore-previous-rules");
        }
    }
}

} // namespace orbellefuzz
