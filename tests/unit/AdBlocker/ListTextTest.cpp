/*
 * Checks ListText: telling a filter list by its header and a content-rule list by its JSON, and
 * lowercasing that covers non-ASCII letters. It also checks the list identity, taken from a '!
 * Checksum:' line or else from a digest of the whole text.
 */
#include "AdBlocker/ListText.h"

#include <gtest/gtest.h>

namespace orbelle::adblock {
namespace {

TEST(ListTextTest, TextChecks) {
    EXPECT_TRUE(ListText::isFilterList("[Adblock Plus 2.0]\n"));
    EXPECT_FALSE(ListText::isFilterList("<!DOCTYPE html><title>Sign in</title>"));
    EXPECT_TRUE(ListText::isContentRuleList(R"([{"trigger":{"url-filter":"x"},"action":{"type":"block"}}])"));
    // An empty array, an object, broken JSON, empty text and null are not rule lists.
    for (const char* text : {"[]", "{}", "[{", "", "null"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ListText::isContentRuleList(text));
    }
}

TEST(ListTextTest, IdentityIsTheChecksumElseTheWholeText) {
    EXPECT_EQ(ListText::identity("[Adblock]\n! Checksum: abc\n/ads/\n"),
              ListText::identity("[Adblock]\n! Checksum: abc\n/other/\n"));
    EXPECT_NE(ListText::identity("[Adblock]\n/ads/\n"), ListText::identity("[Adblock]\n/other/\n"));
    EXPECT_EQ(ListText::identity("[Adblock]\n/ads/\n"), ListText::identity("[Adblock]\n/ads/\n"));
    // A checksum never equals the digest of a list without one.
    const std::string bare = "[Adblock]\n/ads/\n";
    // The checksum line carries the digest without its first seven characters; the two identities
    // must still differ.
    EXPECT_NE(ListText::identity("! Checksum: " + ListText::identity(bare).substr(7) + "\n"),
              ListText::identity(bare));
}

TEST(ListTextTest, LowerCasing) { EXPECT_EQ(ListText::lowerCased("Ads.EXAMPLE\nÉté"), "ads.example\nété"); }

} // namespace
} // namespace orbelle::adblock
