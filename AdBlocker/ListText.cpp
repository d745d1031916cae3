/*
 * Validates and fingerprints downloaded list texts. It checks the header of filter lists and
 * parses content rules as JSON without throwing. It uses a substring extractor that identity
 * relies on to pick out the list's own checksum line, and lower-cases text with ICU.
 */
#include "AdBlocker/ListText.h"

#include "sdk/cpp/base/sslUtil.h"

#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace orbelle::adblock {

bool ListText::isFilterList(std::string_view text) { return text.starts_with("[Adblock"); }

bool ListText::isContentRuleList(std::string_view text) {
    // With allow_exceptions false, malformed JSON yields a discarded value instead of throwing, so
    // any input gives a plain yes or no.
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    return !parsed.is_discarded() && parsed.is_array() && !parsed.empty();
}

std::optional<std::string> ListText::stringBetween(std::string_view text, std::string_view start,
                                                   std::string_view end) {
    const size_t found = text.find(start);
    if (found == std::string_view::npos)
        return std::nullopt;
    const size_t from = found + start.size();
    // When `start` sits at the very end of the text, nothing follows it, so the result is none
    // rather than an empty string.
    if (from >= text.size())
        return std::nullopt;
    const size_t to = text.find(end, from);
    // With no `end` after `from`, the rest of the text is taken; for example, "! Checksum: abc"
    // with no newline gives "abc".
    return std::string(text.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from));
}

std::string ListText::identity(std::string_view filterList) {
    // The "checksum " and "sha256 " prefixes keep a list's own checksum from ever comparing equal
    // to a computed hash.
    if (auto checksum = stringBetween(filterList, "! Checksum: ", "\n"))
        return "checksum " + *checksum;
    return "sha256 " + tidelink::base::sha256Hex(filterList);
}

std::string ListText::lowerCased(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

} // namespace orbelle::adblock
