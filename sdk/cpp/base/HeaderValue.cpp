/*
 * Rejects text that holds any byte below 0x20 or equal to 0x7F. Empty text passes.
 */
#include "sdk/cpp/base/HeaderValue.h"

#include <algorithm>

namespace tidelink::base {

bool isHeaderValue(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

} // namespace tidelink::base
