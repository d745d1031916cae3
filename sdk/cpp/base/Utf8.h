#pragma once

#include <string_view>

namespace tidelink::base {

// Whether the bytes are well-formed UTF-8: no overlong forms, no
// surrogates, nothing above U+10FFFF, no sequence cut short. The one check
// for every text a peer, a page or a file hands over.
bool isValidUtf8(std::string_view bytes);

} // namespace tidelink::base
