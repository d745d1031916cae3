/*
 * Stateless text and number helpers: hex and base64 encoding, hex decoding, key-value parsing,
 * trimming, map lookups and decimal conversion. Reading and writing numbers goes through string
 * streams fixed to the classic locale (readNumber, writeNumber), except toDecimal, which uses
 * std::to_chars. Both hex decoders share decodePairs and differ only in how they treat the length.
 */
#include "sdk/cpp/base/stringex.h"

#include <cassert>
#include <charconv>
#include <cstring>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>

namespace tidelink::base {

namespace {

// Indexed by a nibble (0 to 15), so 0xA7 gives 'a' then '7'.
constexpr char kHexDigits[] = "0123456789abcdef";
// Indexed by a 6-bit value (0 to 63): 0 gives 'A', 62 '+', 63 '/'.
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kWhiteSpace[] = " \t\n\v\f\r";


// Needs at least 2 * pairs readable characters. Clears `out` first and throws at the first bad
// pair, so the bytes of earlier pairs stay: "12zz" leaves {0x12} in `out`.
void decodePairs(const char* text, size_t pairs, std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(pairs);
    for (size_t i = 0; i < pairs; ++i) {
        int high = hexValue(text[2 * i]);
        int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            throw std::runtime_error("unhexlify: invalid data");
        }
        out.push_back(static_cast<uint8_t>((high << 4) | low));
    }
}

// The global locale may group digits ("16.000"); numbers on the wire never do.
template <typename T>
bool readNumber(const std::string& text, T& value) {
    // Extraction skips leading white space and stops at the first character that cannot continue
    // the number; only a failed or out-of-range read sets fail.
    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
    stream >> value;
    return !stream.fail();
}

template <typename T>
std::string writeNumber(T value) {
    // The classic locale keeps a value such as 16000 from printing as "16.000" under a grouping
    // global locale.
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << value;
    if (stream.fail()) {
        throw std::runtime_error("Failed to convert to a string");
    }
    return stream.str();
}

} // namespace

// Maps ASCII digits: 'B' gives 11, 'f' gives 15, 'g' gives -1.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string hexlify(const uint8_t* bytes, size_t length) {
    std::string text;
    text.reserve(2 * length);
    for (size_t i = 0; i < length; ++i) {
        // The high nibble comes first, so the byte 0x0F gives "0f".
        text.push_back(kHexDigits[bytes[i] >> 4]);
        text.push_back(kHexDigits[bytes[i] & 15]);
    }
    return text;
}

void unhexlify(const char* text, size_t length, std::vector<uint8_t>& out) {
    // An empty text is refused here, while the std::string overload returns empty for it.
    if (text == nullptr || length == 0 || length % 2 != 0) {
        throw std::runtime_error("invalid arg");
    }
    decodePairs(text, length / 2, out);
}

std::string unhexlify(const std::string& text) {
    std::vector<uint8_t> bytes;
    // Integer division drops a final unpaired character: "abc" decodes only "ab", giving one byte
    // 0xAB.
    decodePairs(text.data(), text.size() / 2, bytes);
    return std::string(bytes.begin(), bytes.end());
}

std::string base64Encode(const uint8_t* bytes, size_t length) {
    std::string text;
    // Four characters per started group of three: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
    text.reserve((length + 2) / 3 * 4);
    for (size_t i = 0; i < length; i += 3) {
        // Missing bytes of the last group are zero, so their 6-bit values encode as 'A' until the
        // padding below replaces them.
        uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
        if (i + 1 < length) {
            group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        }
        if (i + 2 < length) {
            group |= bytes[i + 2];
        }
        text.push_back(kBase64Alphabet[(group >> 18) & 63]);
        text.push_back(kBase64Alphabet[(group >> 12) & 63]);
        text.push_back(kBase64Alphabet[(group >> 6) & 63]);
        text.push_back(kBase64Alphabet[group & 63]);
    }
    // One leftover byte fills only 2 characters and two leftover bytes fill 3; the rest become
    // '='. For example, 4 bytes end in "==".
    if (length % 3 == 1) {
        text[text.size() - 2] = '=';
        text[text.size() - 1] = '=';
    } else if (length % 3 == 2) {
        text[text.size() - 1] = '=';
    }
    return text;
}

std::pair<std::string, std::string> parseKeyValue(std::istream& input, char separator) {
    std::string key;
    // Without the separator, getline reads to the end and sets eof, so "abc" throws. "k=" with '='
    // ends at the separator without eof and gives an empty value.
    if (!std::getline(input, key, separator) || input.eof()) {
        throw std::runtime_error("Failed to parse key-value");
    }
    std::string value;
    std::getline(input, value);
    trim(key);
    trim(value);
    return {key, value};
}

std::string& trim(std::string& text) {
    // On an all-blank text, find_last_not_of gives npos and npos + 1 wraps to 0, so the whole text
    // is erased; the next line then gets npos on an empty string and erases nothing.
    text.erase(text.find_last_not_of(kWhiteSpace) + 1);
    text.erase(0, text.find_first_not_of(kWhiteSpace));
    return text;
}

int32_t parseInt(const std::string& text) {
    int32_t value = 0;
    if (!readNumber(text, value)) {
        throw std::runtime_error("Failed to parse as integer: " + text);
    }
    return value;
}

int64_t parseInt64(const std::string& text) {
    int64_t value = 0;
    if (!readNumber(text, value)) {
        throw std::runtime_error("Failed to parse as 64bit integer: " + text);
    }
    return value;
}

bool hasKey(const std::map<std::string, std::string>& map, const std::string& key) {
    return map.find(key) != map.end();
}

std::string getValueOrDefault(const std::map<std::string, std::string>& map, const std::string& key,
                              const std::string& defaultValue) {
    auto found = map.find(key);
    return found == map.end() ? defaultValue : found->second;
}

bool startswith(const std::string& text, const char* match) {
    assert(match != 0);
    // A `match` longer than `text` compares unequal, so the result is false.
    return text.compare(0, std::strlen(match), match) == 0;
}

std::string toString(int32_t value) {
    return writeNumber(value);
}

std::string toString(uint64_t value) {
    return writeNumber(value);
}

std::string toDecimal(int64_t value) {
    // 24 characters hold the longest int64 text, "-9223372036854775808" (20 characters), so
    // to_chars cannot run out of room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::string(digits, end);
}

std::string randomUppercaseText(int32_t count) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string text;
    for (int32_t i = 0; i < count; ++i) {
        // Each letter is drawn uniformly from the 26 indexes 0 to 25.
        text.push_back(kAlphabet[arc4random_uniform(26)]);
    }
    return text;
}

} // namespace tidelink::base
