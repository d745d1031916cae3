/*
 * Tests AdBlocker matching against list files in a temporary documents folder: easylist.txt for
 * pattern rules, blocklist.txt for hosts and blocklist_ips.txt for addresses. Each fixture test
 * writes a list, builds a fresh blocker through blocker(), calls the matching load method and
 * checks the answers. kUrls is one shared table of verdicts, so LF, CRLF, pruned and unpruned
 * loads must all answer alike.
 */
#include "AdBlocker/AdBlocker.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace orbelle::adblock {
namespace {

// The header is a rule here: the first line never is one.
const char kFilterList[] =
    "/first-line-banner/\n"
    "! Checksum: abc\n"
    "||adserver.example^$third-party\n"
    "|/banner/\n"
    ".swf|\n"
    "/ad*banner\n"
    "/^https?:\\/\\/[a-z]{8}\\.xyz\\//\n"
    "@@|https://good.example/\n"
    "@@/ads/allowed\n"
    "/ads/*\n"
    "example.com##.ad\n"
    "/watch#ads\n"
    "café-ads\n"
    "||plainhost.example^\n"
    "|\n"
    "*\n"
    "\n";

// blocked is what examineURL must return once the whole kFilterList is loaded.
struct UrlRow {
    const char* url;
    bool blocked;
};

// Some worked rows follow. The rule "|/banner/" anchors at the start, so "/banner/top.png" is
// blocked but the full URL is not. ".swf|" anchors at the end, so a trailing "?x=1" escapes it.
// The regex needs eight lowercase letters, so "abcdefgh" matches and "abc" does not.
const UrlRow kUrls[] = {
    {"http://adserver.example/x.js", true},
    {"/banner/top.png", true},
    {"http://x.example/banner/top.png", false},
    {"http://x.example/movie.swf", true},
    {"http://x.example/MOVIE.SWF", true},
    {"http://x.example/movie.swf?x=1", false},
    {"http://x.example/AD/top/Banner.png", true},
    {"https://abcdefgh.xyz/", true},
    {"https://abc.xyz/", false},
    // Exceptions neither unblock nor block.
    {"http://x.example/ads/allowed", true},
    {"https://good.example/", false},
    {"http://x.example/allowed", false},
    {"http://example.com/", false},
    {"http://x.example/watch#ads", false},
    {"http://x.example/first-line-banner/", false},
    {"http://x.example/café-ads", true},
    {"http://x.example/CAFÉ-ADS", true},
    // "||host^" without options asks for a literal "|": never a match.
    {"http://plainhost.example/", false},
    {"http://anything.example/", false},
};

class AdBlockerExamineTest : public testing::Test {
protected:
    void write(const std::string& name, const std::string& text) {
        // Binary mode keeps CRLF endings exactly as written.
        std::ofstream(folder_.file(name), std::ios::binary) << text;
    }
    AdBlocker& blocker(AdBlockLimits limits = {}) {
        // Replacing blocker_ destroys the previous blocker, so a reference from an earlier call
        // must not be used after a later call.
        blocker_ = std::make_unique<AdBlocker>(limits);
        AdBlocker::Environment environment;
        // The load methods find the list files through this folder.
        environment.documents = folder_.path();
        blocker_->configure(environment);
        return *blocker_;
    }
    void expectUrls(const AdBlocker& blocker) {
        for (const auto& row : kUrls) {
            SCOPED_TRACE(row.url);
            EXPECT_EQ(blocker.examineURL(row.url), row.blocked);
        }
    }

    orbelletest::TempFolder folder_;
    std::unique_ptr<AdBlocker> blocker_;
};

TEST_F(AdBlockerExamineTest, FilterListBlocksWhatItsRulesMatch) {
    write("easylist.txt", kFilterList);
    auto& adblocker = blocker();
    adblocker.loadBlackList();
    expectUrls(adblocker);
}

TEST_F(AdBlockerExamineTest, CrlfListAnswersLikeTheLfList) {
    std::string crlf;
    // A '\r' goes before every '\n', including the one on the final empty line.
    for (char c : std::string(kFilterList)) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    write("easylist.txt", crlf);
    auto& adblocker = blocker();
    adblocker.loadBlackList();
    expectUrls(adblocker);
}

TEST_F(AdBlockerExamineTest, PruningUnmatchablePatternsKeepsEveryAnswer) {
    write("easylist.txt", kFilterList);
    AdBlockLimits all;
    all.pruneUnmatchable = false;
    auto& unpruned = blocker(all);
    unpruned.loadBlackList();
    // The unpruned count is the baseline. Pruning must drop exactly one pattern and change no
    // answer.
    const size_t allPatterns = unpruned.blockingPatternCount();
    expectUrls(unpruned);

    auto& pruned = blocker();
    pruned.loadBlackList();
    EXPECT_EQ(pruned.blockingPatternCount(), allPatterns - 1);
    expectUrls(pruned);
}

TEST_F(AdBlockerExamineTest, NothingIsBlockedWithoutListsAndAMissingFileKeepsTheLoadedList) {
    auto& adblocker = blocker();
    // Before any load, every examine method answers false, even for an empty host or address.
    EXPECT_FALSE(adblocker.examineURL("http://x.example/movie.swf"));
    EXPECT_FALSE(adblocker.examineHost(""));
    EXPECT_FALSE(adblocker.examineIPs({""}));

    write("easylist.txt", kFilterList);
    adblocker.loadBlackList();
    std::filesystem::remove(folder_.file("easylist.txt"));
    // Loading again with the file gone keeps the earlier rules, and only unloadBlackList clears
    // them.
    adblocker.loadBlackList();
    EXPECT_TRUE(adblocker.examineURL("http://x.example/movie.swf"));
    adblocker.unloadBlackList();
    EXPECT_FALSE(adblocker.examineURL("http://x.example/movie.swf"));
}

TEST_F(AdBlockerExamineTest, HostsMatchExactlyAndLowerCased) {
    // The list uses CRLF, a lone CR and LF line ends, and ends with an empty line.
    write("blocklist.txt", "Tracker.Example\r\nads.example\rpixel.example\n\n");
    write("blocklist_ips.txt", "192.0.2.7\n2001:db8::7\n");
    auto& adblocker = blocker();
    adblocker.loadBlackListQuennet();
    adblocker.loadBlackListQuennetIPs();
    const std::pair<const char*, bool> hosts[] = {
        {"ads.example", true}, {"ADS.Example", true}, {"pixel.example", true},
        // A line with capitals never matches; neither does a subdomain.
        {"tracker.example", false}, {"Tracker.Example", false}, {"sub.ads.example", false},
        // The empty line is in the set.
        {"", true},
    };
    for (const auto& [host, blocked] : hosts) {
        SCOPED_TRACE(host);
        EXPECT_EQ(adblocker.examineHost(host), blocked);
    }
    // One listed address in the list is enough to block, and an empty list never blocks.
    EXPECT_TRUE(adblocker.examineIPs({"198.51.100.1", "2001:db8::7"}));
    EXPECT_FALSE(adblocker.examineIPs({"198.51.100.1"}));
    EXPECT_FALSE(adblocker.examineIPs({}));

    adblocker.unloadBlackListQuennet();
    adblocker.unloadBlackListQuennetIPs();
    EXPECT_FALSE(adblocker.examineHost("ads.example"));
    EXPECT_FALSE(adblocker.examineIPs({"192.0.2.7"}));
}

TEST_F(AdBlockerExamineTest, AListThatIsNotUtf8IsEmpty) {
    // One invalid byte, either 0xff or a lone 0xc3 lead byte, empties the whole list, including
    // the valid lines before it.
    write("easylist.txt", "[Adblock Plus 2.0]\n/ads/\n\xff\n");
    write("blocklist.txt", "ads.example\n\xc3\n");
    auto& adblocker = blocker();
    adblocker.loadBlackList();
    adblocker.loadBlackListQuennet();
    EXPECT_EQ(adblocker.blockingPatternCount(), 0u);
    EXPECT_FALSE(adblocker.examineURL("http://x.example/ads/"));
    EXPECT_FALSE(adblocker.examineHost("ads.example"));
}

TEST_F(AdBlockerExamineTest, APatternThatRunsOutOfTimeIsNoMatch) {
    // Catastrophic backtracking on a long run of "a" with no "b" after it.
    write("easylist.txt", "[Adblock Plus 2.0]\n/(a+)+b/\n/slow/\n");
    AdBlockLimits limits;
    limits.matchTimeLimit = 1;
    auto& adblocker = blocker(limits);
    adblocker.loadBlackList();
    const std::string url = "http://x.example/" + std::string(64, 'a') + "c";
    EXPECT_FALSE(adblocker.examineURL(url));
    // Appending "/slow/" shows that the rules after the timed-out pattern are still tried.
    EXPECT_TRUE(adblocker.examineURL(url + "/slow/"));
}

TEST(AdBlockerTest, StringBetweenMarkers) {
    // The result is the text after the start marker, up to the end marker or the end of the
    // string. It is nullopt when the marker is missing or nothing follows it, but "" when the end
    // marker comes right after the start marker.
    EXPECT_EQ(AdBlocker::stringBetween("a\n! Checksum: xyz\nb", "! Checksum: ", "\n"), "xyz");
    EXPECT_EQ(AdBlocker::stringBetween("! Checksum: xyz", "! Checksum: ", "\n"), "xyz");
    EXPECT_EQ(AdBlocker::stringBetween("! Checksum: ", "! Checksum: ", "\n"), std::nullopt);
    EXPECT_EQ(AdBlocker::stringBetween("no marker", "! Checksum: ", "\n"), std::nullopt);
    EXPECT_EQ(AdBlocker::stringBetween("! Checksum: \nx", "! Checksum: ", "\n"), "");
}

} // namespace
} // namespace orbelle::adblock
