#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orbelle::ui {

// How the browser turns typed text into an address, and the small host
// helpers of the browser screen. Pure.
class AddressRules {
public:
    // Unicode white space and line ends removed at both ends.
    static std::string trim(std::string_view text);
    // Percent-escapes as UTF-8 what a query may not hold as it is (space,
    // '"', '<', '>', '%', '#', non-ASCII, ...); keeps "&=+/?:@" and the
    // other characters legal in a query.
    static std::string escapeQuery(std::string_view text);
    // Whether `address` is an absolute address whose characters an address
    // may hold.
    static bool isValid(std::string_view address);
    // The address for the field's text: a search over https on `searchHost`
    // when the trimmed text holds no "." or holds a blank; the text itself when it
    // begins with "http://" or "https://" in any letter case (the scheme
    // lower-cased); else "http://" in front. None when that forms no valid
    // address.
    static std::optional<std::string> addressFor(std::string_view fieldText, std::string_view searchHost);
    // The host of an absolute address, lower-cased; empty when none.
    static std::string hostOf(std::string_view address);
    // The longest label of a host once "accounts.", "www." and "m." are
    // removed wherever they occur; the first of equally long ones.
    static std::string hostExtract(std::string_view host);
    // Every occurrence of `from` replaced by `to`.
    static std::string replaceAll(std::string text, std::string_view from, std::string_view to);
};

} // namespace orbelle::ui
