#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orbelle::ui {

// Base64 (RFC 4648 alphabet) that fails on any character outside the
// alphabet, line breaks and blanks included, on a length that is not a
// multiple of four and on padding anywhere but in the last one or two
// places. (GLib's decoder skips bad characters silently.)
std::optional<std::string> decodeStrictBase64(std::string_view text);

} // namespace orbelle::ui
