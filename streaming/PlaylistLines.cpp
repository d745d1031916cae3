/*
 * Helpers that make lone CRs into LFs, find characters players read as breaks, and collect URI
 * attribute values from a tag line, each by one linear byte scan.
 */
#include "streaming/PlaylistLines.h"

#include <algorithm>

namespace orbelle::streaming {

std::string PlaylistLines::withLineFeeds(std::string_view text) {
    std::string out(text);
    for (std::size_t at = out.find('\r'); at != std::string::npos; at = out.find('\r', at + 1)) {
        // A CR before an LF is half a CRLF and stays; "a\rb" becomes "a\nb", with the length
        // unchanged.
        if (at + 1 == out.size() || out[at + 1] != '\n')
            out[at] = '\n';
    }
    return out;
}

bool PlaylistLines::hasBreakInside(std::string_view content) {
    for (std::size_t i = 0; i < content.size(); ++i) {
        const auto c = static_cast<unsigned char>(content[i]);
        const auto next = [&](std::size_t k) {
            return i + k < content.size() ? static_cast<unsigned char>(content[i + k]) : 0;
        };
        // C2 80–9F is a UTF-8 C1 control, and E2 80 A8/A9 are U+2028 and U+2029; bytes past the
        // end read as 0 and match none.
        if ((c < 0x20 && c != '\t') || c == 0x7F || (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) ||
            (c == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)))
            return true;
    }
    return false;
}

std::vector<std::string_view> PlaylistLines::uriValues(std::string_view tag) {
    std::vector<std::string_view> values;
    for (std::size_t name = 0; name + 3 <= tag.size(); ++name) {
        // OR with 0x20 folds ASCII letter case, so "URI" and "uri" both match, also at the end of
        // a longer attribute name.
        if ((tag[name] | 0x20) != 'u' || (tag[name + 1] | 0x20) != 'r' || (tag[name + 2] | 0x20) != 'i')
            continue;
        std::size_t from = name + 3;
        while (from < tag.size() && tag[from] == ' ')
            ++from;
        if (from == tag.size() || tag[from] != '=')
            continue;
        from = tag.find_first_not_of(' ', from + 1);
        if (from == std::string_view::npos)
            break;
        const bool quoted = tag[from] == '"';
        from += quoted ? 1 : 0;
        // An unclosed quote or the last unquoted value runs to the tag's end.
        const std::size_t end = std::min(tag.find(quoted ? '"' : ',', from), tag.size());
        values.push_back(tag.substr(from, end - from));
    }
    return values;
}

} // namespace orbelle::streaming
