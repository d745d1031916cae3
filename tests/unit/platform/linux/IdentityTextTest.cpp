/*
 * Tests three text helpers: splitting on a separator, a signed-byte hash printed as eight
 * lowercase hex digits, and random text drawn from A-Z and 0-9. Each table-driven case streams its
 * input into the failure message, so a failing row names itself.
 */
#include "platform/linux/IdentityText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

using tideplay::hashToHex;
using tideplay::randomString;
using tideplay::split;

// n separators give n + 1 pieces. Empty pieces at either end or between two separators are kept,
// and empty text is one empty piece.
TEST(IdentityTextTest, SplitKeepsEveryPiece) {
    using Pieces = std::vector<std::string>;
    struct Case {
        std::string text;
        Pieces expected;
    };
    const Case cases[] = {
        {"", {""}},
        {"a.", {"a", ""}},
        {".", {"", ""}},
        {"17.4.1", {"17", "4", "1"}},
        {"12", {"12"}},
        {"a..b", {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(split(c.text, '.'), c.expected) << c.text;
    }
}

TEST(IdentityTextTest, HashIsTheSignedByteFormulaInEightHexDigits) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        // 97 * 101^2 + 98 * 101 + 99
        {"abc", "000f4046"},
        {"", "00000000"},
        // Bytes above 127 count as negative: -1.
        {"\xff", "ffffffff"},
        {"\x80", "ffffff80"},
    };
    // The expected strings are 32-bit two's complement results, so '\x80' counts as -128 and
    // prints as ffffff80.
    for (const Case& c : cases) {
        EXPECT_EQ(hashToHex(tideplay::hashText(c.text)), c.expected) << c.text;
    }
    // A value with the top bit set prints unsigned and keeps all eight digits.
    EXPECT_EQ(hashToHex(0xdeadbeef), "deadbeef");
}

TEST(IdentityTextTest, RandomTextUsesTheAlphabetWithoutBias) {
    EXPECT_EQ(randomString(0), "");
    // 36 * 10000 draws, so a uniform draw expects each character 10000 times.
    const std::string sample = randomString(36 * 10000);
    ASSERT_EQ(sample.size(), 36u * 10000u);
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::array<int, 36> counts{};
    for (char c : sample) {
        const char* at = std::find(kAlphabet, kAlphabet + 36, c);
        ASSERT_NE(at, kAlphabet + 36) << "unexpected character " << int(c);
        ++counts[static_cast<size_t>(at - kAlphabet)];
    }
    // A plain "byte % 36" gives A-D 8/256 each instead of 1/36, so their
    // share is 12.5% instead of 11.1%; at 360000 draws the midpoint is about
    // 13 standard deviations from either, so this never fails by chance.
    const int firstFour = counts[0] + counts[1] + counts[2] + counts[3];
    EXPECT_LT(double(firstFour) / double(sample.size()), 0.118) << "A-D drawn " << firstFour << " times";
    // Every one of the 36 characters turned up at least once.
    EXPECT_GT(*std::min_element(counts.begin(), counts.end()), 0);
    // Separate calls give different text.
    EXPECT_NE(randomString(32), randomString(32));
}
