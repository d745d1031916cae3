/*
 * Translates a filter list into a WebKit content-blocker JSON array, one line at a time. translate
 * drops blank, "!" and "[" lines and collects every selector that some "#@#" line unhides. It then
 * sends each line either to the element-hiding path ("##") or to networkRule, which builds a
 * trigger from urlFilter and the "$" options. A rule WebKit cannot express comes back as an
 * Outcome carrying a reason instead of a rule, and translate counts it. The three kinds gather in
 * separate arrays that are joined at the end.
 */
#include "AdBlocker/ContentRuleTranslator.h"

#include "AdBlocker/WebKitRegexSubset.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace orbelle::adblock {

namespace {

using json = nlohmann::ordered_json;

// Reasons a rule is left out.
constexpr char kUnsupportedOption[] = "unsupported option";
// Each reason string is a key of Result::skipped, so all rules skipped for the same reason share
// one count.
constexpr char kExtendedHiding[] = "extended element hiding";
constexpr char kHidingException[] = "element-hiding exception";
constexpr char kNonAscii[] = "non-ASCII";
constexpr char kRegex[] = "regex outside WebKit's subset";
constexpr char kMixedDomains[] = "mixed domains";
constexpr char kGenericWithException[] = "generic selector with an exception";
constexpr char kNoResourceType[] = "no resource type left";

// Host anchor ("||"): any scheme, any subdomain.
constexpr char kHostAnchor[] = "^[^:]+://+([^/:]+\\.)?";
// "^", a separator: anything but a letter, digit or "_.%-".
constexpr char kSeparator[] = "[^a-z0-9_.%-]";
// A "^" that ends the pattern may also match the end of the address, so the separator and what
// follows are optional. "ads^" gives "ads([^a-z0-9_.%-].*)?$", which matches "/ads" and "/ads/x"
// but not "/adsx".
constexpr char kSeparatorAtEnd[] = "([^a-z0-9_.%-].*)?$";

// Filter option → WebKit resource types.
const std::vector<std::pair<std::string_view, std::vector<const char*>>>& resourceTypes() {
    // One option can stand for several WebKit types ("xmlhttprequest" gives "raw" and "fetch").
    // networkRule skips any rule whose option name is missing here as an unsupported option.
    static const std::vector<std::pair<std::string_view, std::vector<const char*>>> table = {
        {"script", {"script"}},       {"image", {"image"}},       {"stylesheet", {"style-sheet"}},
        {"xmlhttprequest", {"raw", "fetch"}}, {"subdocument", {"document"}}, {"media", {"media"}},
        {"font", {"font"}},           {"popup", {"popup"}},       {"ping", {"ping"}},
        {"websocket", {"websocket"}}, {"other", {"other"}},
    };
    return table;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Empty pieces are kept: "a,,b" gives "a", "", "b", and empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// Adds if-domain or unless-domain for "a|b" or "~a|~b"; false for a mix.
bool addDomains(json& trigger, const std::vector<std::string_view>& domains) {
    // Each domain becomes "*" plus its lower-cased name, so "Example.com" gives "*example.com",
    // which WebKit applies to that domain and its subdomains. Empty names are skipped; with none
    // left, neither key is set and the result is true.
    std::vector<std::string> included, excluded;
    for (std::string_view domain : domains) {
        if (domain.empty())
            continue;
        if (domain.front() == '~')
            excluded.push_back("*" + lower(domain.substr(1)));
        else
            included.push_back("*" + lower(domain));
    }
    // A mix like "a|~b" cannot fit one WebKit trigger, so the caller skips the whole rule.
    if (!included.empty() && !excluded.empty())
        return false;
    if (!included.empty())
        trigger["if-domain"] = included;
    if (!excluded.empty())
        trigger["unless-domain"] = excluded;
    return true;
}

bool isRegexRule(std::string_view pattern) {
    return pattern.size() >= 2 && pattern.front() == '/' && pattern.back() == '/';
}

// The options' "$": the last one, unless the rule is a regular expression
// without options.
std::optional<size_t> optionsStart(std::string_view rule) {
    // The last "$" splits off the options, so "/ad/$script" has options "script". "/ad$/" ends in
    // "/" and therefore has none.
    const size_t dollar = rule.rfind('$');
    if (dollar == std::string_view::npos || isRegexRule(rule))
        return std::nullopt;
    return dollar;
}

void appendEscaped(std::string& out, char c) {
    // Each regex metacharacter gets a backslash so it matches literally: "." becomes "\.".
    if (std::string_view(".+?()[]{}\\$|^*").find(c) != std::string_view::npos)
        out += '\\';
    out += c;
}

bool isHostCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'; }

// The url-filter of a filter pattern (options removed).
std::string urlFilter(std::string_view pattern) {
    std::string out;
    size_t i = 0;
    if (pattern.starts_with("||")) {
        out = kHostAnchor;
        i = 2;
        size_t host = i;
        while (host < pattern.size() && isHostCharacter(pattern[host]))
            ++host;
        // Only a host of letters, digits, "." and "-" followed directly by "^" gets the "[/:]"
        // ending. Otherwise the whole rest, host included, goes through the general loop after the
        // host anchor.
        if (host > i && host < pattern.size() && pattern[host] == '^') {
            for (size_t k = i; k < host; ++k)
                appendEscaped(out, pattern[k]);
            // The host ends here: a path or a port follows.
            out += "[/:]";
            i = host + 1;
        }
    } else if (pattern.starts_with("|")) {
        out = "^";
        i = 1;
    }
    size_t end = pattern.size();
    bool endAnchor = false;
    if (end > i && pattern[end - 1] == '|') {
        endAnchor = true;
        --end;
    }
    for (; i < end; ++i) {
        const char c = pattern[i];
        if (c == '*') {
            out += ".*";
        } else if (c == '^') {
            // A "^" in last place ends the filter and returns at once, so a "^|" ending adds no
            // "$".
            if (i + 1 == end) {
                out += kSeparatorAtEnd;
                return out;
            }
            out += kSeparator;
        } else {
            appendEscaped(out, c);
        }
    }
    if (endAnchor)
        out += '$';
    // A rule made only of options, such as "$popup", has an empty pattern and so matches every
    // address.
    if (out.empty())
        out = ".*";
    return out;
}

// Exactly one member is set: the rule, or the reason it was left out.
struct Outcome {
    std::optional<json> rule;
    const char* skipped = nullptr;
};

// The url-filter is checked against WebKit's regex subset before any option is read. A regex
// rule's body passes through unchanged; any other pattern goes through urlFilter.
Outcome networkRule(std::string_view rule, bool exception) {
    std::string_view pattern = rule;
    std::string_view options;
    if (const auto dollar = optionsStart(rule)) {
        pattern = rule.substr(0, *dollar);
        options = rule.substr(*dollar + 1);
    }
    json trigger;
    if (isRegexRule(pattern)) {
        const std::string_view body = pattern.substr(1, pattern.size() - 2);
        if (!WebKitRegexSubset::accepts(body))
            return {std::nullopt, kRegex};
        trigger["url-filter"] = std::string(body);
    } else {
        const std::string filter = urlFilter(pattern);
        if (!WebKitRegexSubset::accepts(filter))
            return {std::nullopt, kRegex};
        trigger["url-filter"] = filter;
    }

    std::set<std::string> included, excluded;
    bool anyType = false;
    // Every "domain=" option together: WebKit fails the whole list on a
    // trigger with both if-domain and unless-domain.
    std::vector<std::string_view> domains;
    // Options are matched by their lower-cased name, and a leading "~" negates. third-party,
    // match-case and domain= are handled separately; anything else must be a resource type or the
    // whole rule is skipped, so "~match-case" and "~domain=" count as unsupported.
    for (std::string_view option : options.empty() ? std::vector<std::string_view>{} : split(options, ',')) {
        const bool negated = option.starts_with('~');
        const std::string name = lower(negated ? option.substr(1) : option);
        if (name == "third-party") {
            trigger["load-type"] = json::array({negated ? "first-party" : "third-party"});
            continue;
        }
        if (name == "match-case" && !negated) {
            trigger["url-filter-is-case-sensitive"] = true;
            continue;
        }
        if (name.starts_with("domain=") && !negated) {
            // substr(7) drops "domain=" in whatever case it was written; addDomains lower-cases
            // the names.
            for (std::string_view domain : split(option.substr(7), '|'))
                domains.push_back(domain);
            continue;
        }
        const auto& types = resourceTypes();
        const auto type = std::find_if(types.begin(), types.end(), [&](const auto& row) { return row.first == name; });
        if (type == types.end())
            return {std::nullopt, kUnsupportedOption};
        anyType = true;
        (negated ? excluded : included).insert(type->second.begin(), type->second.end());
    }
    if (!addDomains(trigger, domains))
        return {std::nullopt, kMixedDomains};
    // With only negated types, the starting set is every type in the table: "$~image,~script"
    // keeps every type except "image" and "script". If nothing is left, the rule is skipped
    // instead of being emitted with no type.
    if (anyType) {
        if (included.empty()) {
            for (const auto& row : resourceTypes())
                included.insert(row.second.begin(), row.second.end());
        }
        std::vector<std::string> kept;
        for (const auto& type : included) {
            if (!excluded.count(type))
                kept.push_back(type);
        }
        if (kept.empty())
            return {std::nullopt, kNoResourceType};
        trigger["resource-type"] = kept;
    }
    json result;
    result["trigger"] = std::move(trigger);
    result["action"] = {{"type", exception ? "ignore-previous-rules" : "block"}};
    return {std::move(result), nullptr};
}

} // namespace

std::size_t ContentRuleTranslator::Result::skippedTotal() const {
    std::size_t total = 0;
    for (const auto& [reason, count] : skipped)
        total += count;
    return total;
}

// Works in two passes over the kept lines, so a "#@#" line anywhere in the list affects the
// generic rules before it as well as after it.
ContentRuleTranslator::Result ContentRuleTranslator::translate(std::string_view filterList) {
    std::vector<std::string_view> lines;
    for (std::string_view line : split(filterList, '\n')) {
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.empty() || line.starts_with('!') || line.starts_with('['))
            continue;
        lines.push_back(line);
    }
    // Selectors that some page may show: a generic rule hiding them would
    // hide them there too.
    std::set<std::string_view> unhidden;
    for (std::string_view line : lines) {
        // The selector is everything after "#@#". A generic rule's selector must equal it exactly
        // to be suppressed.
        if (const size_t at = line.find("#@#"); at != std::string_view::npos)
            unhidden.insert(line.substr(at + 3));
    }

    Result result;
    json blocks = json::array(), hidings = json::array(), exceptions = json::array();
    auto skip = [&](const char* reason) { ++result.skipped[reason]; };
    for (std::string_view line : lines) {
        if (!isAscii(line)) {
            skip(kNonAscii);
            continue;
        }
        if (line.find("#@#") != std::string_view::npos) {
            skip(kHidingException);
            continue;
        }
        if (line.find("#?#") != std::string_view::npos || line.find("#$#") != std::string_view::npos ||
            line.find("#@$#") != std::string_view::npos || line.find("#@?#") != std::string_view::npos) {
            skip(kExtendedHiding);
            continue;
        }
        // Text before "##" is a comma list of domains, and text after it is the CSS selector.
        // "##.ad" hides everywhere unless some "#@#.ad" exists; "example.com##.ad" hides only on
        // that domain and its subdomains.
        if (const size_t at = line.find("##"); at != std::string_view::npos) {
            const std::string_view selector = line.substr(at + 2);
            json trigger = {{"url-filter", ".*"}};
            if (at == 0) {
                if (unhidden.count(selector)) {
                    skip(kGenericWithException);
                    continue;
                }
            } else if (!addDomains(trigger, split(line.substr(0, at), ','))) {
                skip(kMixedDomains);
                continue;
            }
            hidings.push_back({{"trigger", std::move(trigger)},
                               {"action", {{"type", "css-display-none"}, {"selector", std::string(selector)}}}});
            continue;
        }
        const bool exception = line.starts_with("@@");
        Outcome outcome = networkRule(exception ? line.substr(2) : line, exception);
        if (!outcome.rule) {
            skip(outcome.skipped);
            continue;
        }
        (exception ? exceptions : blocks).push_back(std::move(*outcome.rule));
    }
    // The counts are taken before the arrays are moved into all.
    result.blocks = blocks.size();
    result.hidings = hidings.size();
    result.exceptions = exceptions.size();
    // Because json is ordered_json, dump gives compact text with keys in insertion order.
    json all = std::move(blocks);
    for (auto& rule : hidings)
        all.push_back(std::move(rule));
    for (auto& rule : exceptions)
        all.push_back(std::move(rule));
    result.json = all.dump();
    return result;
}

} // namespace orbelle::adblock
