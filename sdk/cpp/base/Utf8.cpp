/*
 * Walks the bytes one sequence at a time, decoding each multi-byte sequence into its code point so
 * that range checks can reject what the lead byte alone cannot.
 */
#include "sdk/cpp/base/Utf8.h"

#include <cstddef>
#include <cstdint>

namespace tidelink::base {

bool isValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length;
        std::uint32_t codePoint;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // Lead bytes 0xc0 and 0xc1 could only encode values below 0x80, so starting at 0xc2
        // rejects every overlong two-byte form.
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
            codePoint = lead & 0x1f;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            codePoint = lead & 0x0f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        if (bytes.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            codePoint = codePoint << 6 | (next & 0x3f);
        }
        // E.g. e0 80 80 decodes to 0 and fails the 0x800 floor; f4 90 80 80 decodes to 0x110000
        // and fails the upper limit.
        if ((length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000) || codePoint > 0x10ffff ||
            (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

} // namespace tidelink::base
