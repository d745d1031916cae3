#pragma once

#include <string_view>

namespace tidelink::base {

// Whether text may stand as the value of one request header line: no
// control character (below 0x20, or 0x7F), so a line break inside it can
// never start a line of its own. Text a page or a peer supplies (a
// referer, a range) is checked where it is taken and again where a header
// line is built from it.
bool isHeaderValue(std::string_view text);

} // namespace tidelink::base
