#pragma once

#include <cstdint>
#include <string>

namespace tidelink::base {

// HMAC-SHA256 keyed with the bytes of `key` (empty allowed) over: the value's
// 8 big-endian bytes when it is not 0, then the bytes of each text in order,
// with no separators. `out` receives the 44-character padded base64 text.
// Texts are byte strings: pads and secrets may hold zero bytes.
void computeHmac(const std::string* const* texts, uint32_t count, int64_t value, const std::string& key,
                 std::string& out);

// The form in which addresses and identifiers appear in log lines: the first
// 12 characters of computeHmac over the text under an empty key. An empty
// text stays empty.
std::string hashForLog(const std::string& text);

} // namespace tidelink::base
