#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbelle::streaming {

// The lines of a playlist text as the most lenient player splits it: CR,
// LF and CRLF each end a line. Pure; linear also on texts of CR alone.
class PlaylistLines {
public:
    explicit PlaylistLines(std::string_view text)
        : text_(text), lineFeed_(text.find('\n')), carriageReturn_(text.find('\r')) {}

    // The next line with its end ("\n", "\r", "\r\n"; none for a last line
    // without one); none after the last line.
    std::optional<std::string_view> next() {
        if (at_ >= text_.size())
            return std::nullopt;
        if (lineFeed_ < at_)
            lineFeed_ = text_.find('\n', at_);
        if (carriageReturn_ < at_)
            carriageReturn_ = text_.find('\r', at_);
        std::size_t end = lineFeed_ < carriageReturn_ ? lineFeed_ : carriageReturn_;
        if (end >= text_.size())
            end = text_.size();
        else
            end += end + 1 < text_.size() && text_[end] == '\r' && text_[end + 1] == '\n' ? 2 : 1;
        const std::string_view line = text_.substr(at_, end - at_);
        at_ = end;
        return line;
    }

    // The line without its end.
    static std::string_view content(std::string_view line) {
        if (!line.empty() && line.back() == '\n')
            line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        return line;
    }
    // Whether the line holds a control character other than a tab, or a
    // Unicode line or paragraph separator: players split or join the line
    // there differently, so no reading of it can be trusted.
    static bool hasBreakInside(std::string_view content);
    // The text with each CR that ends a line alone made an LF: a player
    // that splits at LF only then reads the lines the walk judged.
    static std::string withLineFeeds(std::string_view text);
    // The values of a tag line's URI attributes, the name in any letter
    // case, the value quoted or not, as players read them.
    static std::vector<std::string_view> uriValues(std::string_view tag);

private:
    std::string_view text_;
    std::size_t at_ = 0;
    // The next LF and CR at or after at_, searched again only when passed.
    std::size_t lineFeed_;
    std::size_t carriageReturn_;
};

} // namespace orbelle::streaming
