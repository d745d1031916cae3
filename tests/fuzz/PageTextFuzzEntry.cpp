// Fuzz entry of the texts a page's message carries before they become a
// captured playlist: strict base64 (a data address's rest) and the UTF-8
// check of what it decodes to.
//
// Invariants: the decoder takes exactly the well-formed texts (a multiple
// of four characters of the alphabet, with at most two "=" at the end),
// each into three bytes per four characters less the padding, and the
// stack's base64 writer gives the same text back but for the unused bits
// of the last character; every byte string the writer encodes decodes back
// to itself; the stack's UTF-8 check agrees with ICU's decoder.

#include "tests/fuzz/FuzzTargets.h"

#include "sdk/cpp/base/Utf8.h"
#include "sdk/cpp/base/stringex.h"
#include "ui/browser/found/StrictBase64.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace orbellefuzz {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool wellFormed(std::string_view text) {
    if (text.size() % 4 != 0) {
        return false;
    }
    size_t padding = 0;
    while (padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    return padding <= 2 && text.substr(0, text.size() - padding).find_first_not_of(kAlphabet) == std::string_view::npos;
}

std::string encoded(std::string_view bytes) {
    return tidelink::base::base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void checkBase64(std::string_view text) {
    const auto decoded = orbelle::ui::decodeStrictBase64(text);
    require(decoded.has_value() == wellFormed(text));
    if (!decoded) {
        return;
    }
    if (text.empty()) {
        require(decoded->empty());
        return;
    }
    const size_t padding = text.size() - text.find_last_not_of('=') - 1;
    require(decoded->size() == text.size() / 4 * 3 - padding);
    const std::string again = encoded(*decoded);
    require(again.size() == text.size());
    // Only the last character before the padding may differ, in its low bits.
    const size_t last = text.size() - padding - 1;
    require(again.compare(0, last, text, 0, last) == 0 &&
            again.compare(last + 1, std::string::npos, text, last + 1) == 0);
    require(orbelle::ui::decodeStrictBase64(again) == decoded);
}

// ICU's reading of the bytes, as a second opinion on the one check.
bool icuReadsUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t offset = 0;
    while (offset < length) {
        UChar32 c;
        U8_NEXT(bytes, offset, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

void checkUtf8(std::string_view bytes) { require(tidelink::base::isValidUtf8(bytes) == icuReadsUtf8(bytes)); }

} // namespace

void pageText(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkBase64(bytes);
    require(orbelle::ui::decodeStrictBase64(encoded(bytes)) == std::string(bytes));
    checkUtf8(bytes);
    if (const auto decoded = orbelle::ui::decodeStrictBase64(bytes)) {
        checkUtf8(*decoded);
    }
}

std::vector<std::string> pageTextSeeds() {
    return {
        encoded("#EXTM3U\n#EXTINF:10,\nhttps://cdn.example/seg-1.ts\n"),
        encoded("\xEF\xBB\xBF#EXTM3U\n#EXTINF:10,caf\xc3\xa9 \xf0\x9f\x8e\xac\nseg.ts\n"),
        encoded("ab"),
        encoded("a"),
        "QR==",
        "#EXTM3U\n\xed\xa0\x80\xc0\xaf\xf4\x90\x80\x80",
    };
}

} // namespace orbellefuzz
