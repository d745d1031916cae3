/*
 * Tests the string helpers: hex encoding and decoding, base64, key-value lines read from a stream,
 * trimming, integer parsing, map lookups, prefix checks and decimal formatting. Error cases go
 * through errorOf, which turns a thrown runtime_error into its message, so the tables can compare
 * failures as plain strings.
 */
#include "sdk/cpp/base/stringex.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

using tidelink::base::base64Encode;
using tidelink::base::getValueOrDefault;
using tidelink::base::hasKey;
using tidelink::base::hexlify;
using tidelink::base::parseInt;
using tidelink::base::parseInt64;
using tidelink::base::parseKeyValue;
using tidelink::base::startswith;
using tidelink::base::toString;
using tidelink::base::trim;
using tidelink::base::unhexlify;

namespace {

// Builds a string from byte values, keeping embedded 0x00 bytes, which a string literal would end
// at.
std::string bytesOf(std::initializer_list<uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Only runtime_error is caught; any other exception leaves errorOf and fails the test.
template <typename F>
std::string errorOf(F&& call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<no error>";
}

const uint8_t* bytesPtr(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

} // namespace

TEST(StringexTest, HexlifyWritesLowerCaseHighNibbleFirst) {
    std::string bytes = bytesOf({0x00, 0xAB, 0xFF, 0x10});
    // Each byte becomes two lowercase hex digits, high nibble first, so 0xAB gives "ab".
    EXPECT_EQ(hexlify(bytesPtr(bytes), bytes.size()), "00abff10");
    EXPECT_EQ(hexlify(nullptr, 0), "");
}

TEST(StringexTest, UnhexlifyBufferForm) {
    struct Case { const char* text; size_t length; std::string bytes; const char* error; };
    // Upper- and lowercase digits decode alike. Bad data throws but keeps the pairs decoded before
    // it, while odd or zero length and a null pointer throw "invalid arg".
    const Case cases[] = {
        {"00AbfF", 6, bytesOf({0x00, 0xAB, 0xFF}), nullptr},
        {"0g", 2, "", "unhexlify: invalid data"},
        {"ab0g", 4, bytesOf({0xAB}), "unhexlify: invalid data"}, // pairs before the fault are kept
        {"abc", 3, "", "invalid arg"},
        {"", 0, "", "invalid arg"},
        {nullptr, 2, "", "invalid arg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "<null>");
        // out starts with 0x55, and no expected result contains it, so a full or partial decode
        // must replace the old contents instead of appending.
        std::vector<uint8_t> out{0x55};
        std::string error = errorOf([&] { unhexlify(c.text, c.length, out); });
        EXPECT_EQ(error, c.error ? c.error : "<no error>");
        // For "invalid arg" the contents of out are not checked.
        if (c.error == nullptr || std::string(c.error) != "invalid arg") {
            EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes);
        }
    }
}

TEST(StringexTest, UnhexlifyStringForm) {
    struct Case { std::string text; std::string bytes; };
    const Case cases[] = {
        {"abc", bytesOf({0xAB})}, {"", ""}, {"a", ""}, {"00AbfF", bytesOf({0x00, 0xAB, 0xFF})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unhexlify(c.text), c.bytes) << c.text;
    }
    EXPECT_EQ(errorOf([] { unhexlify(std::string("zz")); }), "unhexlify: invalid data");
}

TEST(StringexTest, Base64EncodePadsToFourCharacters) {
    struct Case { std::string input; std::string expected; };
    const Case cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
        {bytesOf({0xFB, 0xFF, 0xBF}), "+/+/"}, {bytesOf({0x00}), "AA=="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base64Encode(bytesPtr(c.input), c.input.size()), c.expected) << c.expected;
    }
}

TEST(StringexTest, ParseKeyValueTrimsBothParts) {
    // Each call reads one line. Spaces around key and value and the trailing "\r" are trimmed and
    // an empty value is accepted; a line without the separator, or an empty stream, throws.
    std::istringstream input("x-zove-a : one two \r\nx-zove-b:\nno separator");
    EXPECT_EQ(parseKeyValue(input, ':'), std::make_pair(std::string("x-zove-a"), std::string("one two")));
    EXPECT_EQ(parseKeyValue(input, ':'), std::make_pair(std::string("x-zove-b"), std::string("")));
    EXPECT_EQ(errorOf([&] { parseKeyValue(input, ':'); }), "Failed to parse key-value");
    std::istringstream empty("");
    EXPECT_EQ(errorOf([&] { parseKeyValue(empty, ':'); }), "Failed to parse key-value");
}

TEST(StringexTest, TrimRemovesEveryWhiteSpaceKind) {
    struct Case { std::string text; std::string expected; };
    const Case cases[] = {{" \t\n\v\f\ra b\r\n", "a b"}, {"", ""}, {" \t ", ""}, {"x", "x"}};
    // Case is taken by value because trim changes its argument in place as well as returning it,
    // so each pass alters its own copy.
    for (Case c : cases) {
        EXPECT_EQ(trim(c.text), c.expected);
        EXPECT_EQ(c.text, c.expected); // in place
    }
}

TEST(StringexTest, ParseIntAndParseInt64) {
    struct Case { std::string text; int64_t value; bool ok32; bool ok64; };
    // Leading space is skipped and trailing junk ignored, so "4x" gives 4. 2147483648 overflows
    // only the 32-bit parse, 2^63 overflows both, and text starting with a non-digit fails both.
    const Case cases[] = {
        {" 42", 42, true, true},
        {"4x", 4, true, true},
        {"-7", -7, true, true},
        {"2147483647", 2147483647, true, true},
        {"2147483648", 2147483648LL, false, true},
        {"9223372036854775808", 0, false, false},
        {"x4", 0, false, false},
        {"", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.ok32) {
            EXPECT_EQ(parseInt(c.text), c.value);
        } else {
            EXPECT_EQ(errorOf([&] { parseInt(c.text); }), "Failed to parse as integer: " + c.text);
        }
        if (c.ok64) {
            EXPECT_EQ(parseInt64(c.text), c.value);
        } else {
            EXPECT_EQ(errorOf([&] { parseInt64(c.text); }), "Failed to parse as 64bit integer: " + c.text);
        }
    }
}

TEST(StringexTest, MapLookupsAndPrefixes) {
    const std::map<std::string, std::string> map{{"port", "16000"}, {"empty", ""}};
    EXPECT_TRUE(hasKey(map, "port"));
    // A key with an empty value still counts, and getValueOrDefault returns that empty value, not
    // the default.
    EXPECT_TRUE(hasKey(map, "empty"));
    EXPECT_FALSE(hasKey(map, "secure-port"));
    EXPECT_EQ(getValueOrDefault(map, "port", "1"), "16000");
    EXPECT_EQ(getValueOrDefault(map, "empty", "1"), "");
    EXPECT_EQ(getValueOrDefault(map, "secure-port", "16016"), "16016");

    EXPECT_TRUE(startswith("x-zove-id", "x-zove-"));
    // An empty prefix matches; the comparison is case-sensitive and fails when the text is shorter
    // than the prefix.
    EXPECT_TRUE(startswith("x-zove-id", ""));
    EXPECT_FALSE(startswith("x-zo", "x-zove-"));
    EXPECT_FALSE(startswith("X-zove-id", "x-zove-"));
}

TEST(StringexTest, ToStringWritesPlainDecimal) {
    // INT32_MIN is written as -2147483647 - 1 because the literal 2147483648 does not fit in int.
    EXPECT_EQ(toString(int32_t{-2147483647 - 1}), "-2147483648");
    EXPECT_EQ(toString(int32_t{16000}), "16000");
    EXPECT_EQ(toString(uint64_t{18446744073709551615ULL}), "18446744073709551615");
}
