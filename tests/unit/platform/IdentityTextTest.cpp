/*
 * Checks three text helpers against fixed cases: `split` breaks text at a separator and keeps
 * empty pieces, `hashText` with `hashToHex` folds signed bytes into a 32-bit polynomial value
 * printed as eight lowercase hex digits, and `randomString` draws from 36 uppercase letters and
 * digits. The random test counts every character of a large sample to check both the alphabet and
 * an even spread.
 */
#include "platform/linux/IdentityText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

TEST(IdentityTextTest, SplitKeepsEveryPiece) {
    using Pieces = std::vector<std::string>;
    struct Case {
        std::string text;
        Pieces expected;
    };
    // Pieces always number one more than the separators, so empty text still yields one empty
    // piece and a trailing or doubled separator yields an empty piece.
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
    // For "abc": 97 * 10201 = 989497, plus 98 * 101 = 9898, plus 99 gives 999494, which is
    // 0xf4046, padded with zeros to eight digits.
    const Case cases[] = {
        // 97 * 101^2 + 98 * 101 + 99
        {"abc", "000f4046"},
        {"", "00000000"},
        // Bytes above 127 count as negative: -1.
        {"\xff", "ffffffff"},
        {"\x80", "ffffff80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hashToHex(hashText(c.text)), c.expected) << c.text;
    }
    // A full 32-bit value prints all eight digits in lower case, with no padding needed.
    EXPECT_EQ(hashToHex(0xdeadbeef), "deadbeef");
}

TEST(IdentityTextTest, RandomTextUsesTheAlphabetWithoutBias) {
    EXPECT_EQ(randomString(0), "");
    // 360000 characters, so each of the 36 symbols should appear about 10000 times.
    const std::string sample = randomString(36 * 10000);
    ASSERT_EQ(sample.size(), 36u * 10000u);
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::array<int, 36> counts{};
    for (char c : sample) {
        // Any character outside the alphabet makes find return the end pointer and stops the test.
        const char* at = std::find(kAlphabet, kAlphabet + 36, c);
        ASSERT_NE(at, kAlphabet + 36) << "unexpected character " << int(c);
        ++counts[static_cast<size_t>(at - kAlphabet)];
    }
    // A plain "byte % 36" would give A-D 8/7 of the others' share (+14%);
    // 6% is six standard deviations above chance at 10000 per character.
    const auto [low, high] = std::minmax_element(counts.begin(), counts.end());
    // Compares the rarest and the commonest symbol's counts; their ratio must stay under 1.06.
    EXPECT_LT(double(*high) / double(*low), 1.06) << "lowest " << *low << ", highest " << *high;
    // Two independent 32-character draws should differ; a match has a chance of 36^-32.
    EXPECT_NE(randomString(32), randomString(32));
}
