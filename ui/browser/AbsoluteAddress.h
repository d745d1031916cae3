#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orbelle::ui {

// A found video's address made absolute against the page, for the row and
// the share popover. Kept as the page scripts wrote it when it begins with
// "http" or when there is no page address. "//x" takes the page's scheme,
// "/x" its scheme and host, and anything else the page's folder: the
// percent-decoded path with every occurrence of its last component
// removed, or the whole path and "/" when the address field's text ends
// with "/". The page's port is kept.
std::string absoluteAddress(std::string_view entry, const std::optional<std::string>& pageAddress,
                            std::string_view addressFieldText);

} // namespace orbelle::ui
