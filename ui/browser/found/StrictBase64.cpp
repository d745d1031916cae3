/*
 * Decodes standard base64 strictly. A 256-entry table maps each byte to its alphabet index or to
 * -1. Full groups of four characters become three bytes, and a padded last group becomes one or
 * two. A length not divisible by four, or any byte outside the alphabet, returns nullopt. Empty
 * input gives an empty string.
 */
#include "ui/browser/found/StrictBase64.h"

#include <array>
#include <cstdint>

namespace orbelle::ui {
namespace {

constexpr int kInvalid = -1;

// Every byte starts as kInvalid, so '=' and every byte outside the 64 characters maps to -1.
constexpr std::array<int, 256> makeTable() {
    std::array<int, 256> table{};
    for (int& value : table)
        value = kInvalid;
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = i;
    return table;
}

constexpr std::array<int, 256> kTable = makeTable();

} // namespace

std::optional<std::string> decodeStrictBase64(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    // The output size is fixed up front: eight characters ending in "==" give 6 - 2 = 4 bytes,
    // three from the first group and one from the padded group.
    std::string bytes(text.size() / 4 * 3 - padding, '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    char* out = bytes.data();
    // Whole groups of four characters, the last one only when unpadded.
    const std::size_t whole = text.size() - (padding ? 4 : 0);
    for (std::size_t i = 0; i < whole; i += 4) {
        const int a = kTable[in[i]], b = kTable[in[i + 1]], c = kTable[in[i + 2]], d = kTable[in[i + 3]];
        // Indices run from 0 to 63, so the OR is negative only when some character mapped to -1.
        if ((a | b | c | d) < 0)
            return std::nullopt;
        const auto group = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
        *out++ = static_cast<char>(group >> 16);
        *out++ = static_cast<char>(group >> 8 & 0xff);
        *out++ = static_cast<char>(group & 0xff);
    }
    if (padding) {
        // Two characters give one byte, three give two.
        const std::size_t last = text.size() - 4;
        const int a = kTable[in[last]], b = kTable[in[last + 1]];
        const int c = padding == 1 ? kTable[in[last + 2]] : 0;
        if ((a | b | c) < 0)
            return std::nullopt;
        const auto group = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6);
        *out++ = static_cast<char>(group >> 16);
        if (padding == 1)
            *out++ = static_cast<char>(group >> 8 & 0xff);
    }
    return bytes;
}

} // namespace orbelle::ui
