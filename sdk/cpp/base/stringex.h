#pragma once

// Small text helpers shared by the whole stack. Failures are
// std::runtime_error with fixed texts that callers and logs rely on.
// Numbers are always read and written in the classic locale.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tidelink::base {

// Two lower-case hex digits per byte, high nibble first.
// The value of one hexadecimal digit (either case), or -1.
int hexValue(char c);

std::string hexlify(const uint8_t* bytes, size_t length);

// Decodes pairs of hex digits (either case) into `out`, which is cleared
// first. Throws "invalid arg" for a null text, a zero or an odd length, and
// "unhexlify: invalid data" at the first non-hex character; the bytes of the
// pairs before it stay in `out`.
void unhexlify(const char* text, size_t length, std::vector<uint8_t>& out);

// Decodes the first 2 * (size / 2) characters; a final unpaired character is
// ignored. Throws "unhexlify: invalid data" on a non-hex character.
std::string unhexlify(const std::string& text);

// RFC 4648 base64 (standard alphabet), padded, no line breaks.
std::string base64Encode(const uint8_t* bytes, size_t length);

// Reads "key<separator>value" up to the end of the line; both parts are
// trimmed. Throws "Failed to parse key-value" when the input ends before the
// separator.
std::pair<std::string, std::string> parseKeyValue(std::istream& input, char separator);

// Removes trailing, then leading white space in place.
std::string& trim(std::string& text);

// Leading white space is skipped and anything after the number ignored
// ("12ab" gives 12). Throws "Failed to parse as integer: <text>".
int32_t parseInt(const std::string& text);
// As parseInt; throws "Failed to parse as 64bit integer: <text>".
int64_t parseInt64(const std::string& text);

bool hasKey(const std::map<std::string, std::string>& map, const std::string& key);
std::string getValueOrDefault(const std::map<std::string, std::string>& map, const std::string& key,
                              const std::string& defaultValue);

// True when `text` begins with `match`; `match` must not be null.
bool startswith(const std::string& text, const char* match);

// Decimal text; throws "Failed to convert to a string" when the stream fails.
std::string toString(int32_t value);
std::string toString(uint64_t value);

// Decimal text that never follows the global locale (a peer reads it: a port
// must not print as "16.000") and never fails.
std::string toDecimal(int64_t value);

// `count` letters A to Z; empty for a count below 1.
std::string randomUppercaseText(int32_t count);

} // namespace tidelink::base
