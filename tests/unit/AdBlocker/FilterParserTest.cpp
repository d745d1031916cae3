/*
 * Checks FilterParser::parseAsFilter, which turns one filter line into an ICU regular expression,
 * an editor text, and anchor, regex and whitelist flags, or gives nothing for lines that are no
 * URL filter. It also checks the RegexText helpers that match and rewrite ICU strings by pattern.
 */
#include "AdBlocker/FilterParser.h"
#include "AdBlocker/RegexText.h"

#include <gtest/gtest.h>

namespace orbelle::adblock {
namespace {

// The flags default to false, so a row lists them in declaration order only up to its last true
// one.
struct ParseRow {
    const char* line;
    const char* pattern;
    const char* editor;
    bool beginning = false;
    bool end = false;
    bool regex = false;
    bool whitelist = false;
    bool pageWhitelist = false;
};

TEST(FilterParserTest, RulesBecomePatternsEditorTextsAndFlags) {
    // Non-word characters are backslash-escaped and '*' becomes '.*'. A leading '|' becomes '^'
    // and a trailing one '$$'. With options, '||host^' yields only the escaped host, while the
    // editor keeps the whole line. '@@' followed by '/' sets isPageWhitelist, and otherwise
    // isWhitelist. The editor text then loses '@@', a leading '|' and an http or https scheme.
    const ParseRow rows[] = {
        {"|/banner/", "^\\/banner\\/", "/banner/", true},
        {".swf|", "\\.swf$$", ".swf", false, true},
        {"/ad*banner", "\\/ad.*banner", "/ad*banner"},
        {"||adserver^$third-party", "adserver", "||adserver^$third-party"},
        {"||adserver.example^$third-party", "adserver\\.example", "||adserver.example^$third-party"},
        {"||popups.example^$popup", "popups\\.example", "||popups.example^$popup"},
        // Without options "||" and "^" stay: a start anchor before a literal "|".
        {"||plainhost.example^", "^\\|plainhost\\.example\\^", "|plainhost.example^", true},
        {"/^https?:\\/\\/[a-z]{8}\\.xyz\\//", "^https?:\\/\\/[a-z]{8}\\.xyz\\/", "^https?:\\/\\/[a-z]{8}\\.xyz\\/",
         false, false, true},
        {"@@|https://good.example/", "^https\\:\\/\\/good\\.example\\/", "good.example/", true, false, false, false,
         true},
        {"@@http://good.example/", "http\\:\\/\\/good\\.example\\/", "good.example/", false, false, false, false, true},
        {"@@/ads/allowed.js", "\\/ads\\/allowed\\.js", "/ads/allowed.js", false, false, false, true},
        {"@@/exception-regex/", "exception-regex", "exception-regex", false, false, true, true},
        // ICU's \W: the é is a letter and stays as it is.
        {"café-ads", "café\\-ads", "café-ads"},
        {"|", "^", "", true},
        {"*", ".*", "*"},
        {"a|b|", "a\\|b$$", "a|b", false, true},
        {"|both|", "^both$$", "both", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        const auto rule = FilterParser::parseAsFilter(row.line);
        // Ends this row here, since the checks below dereference the rule.
        ASSERT_TRUE(rule);
        EXPECT_EQ(rule->regularExpression, row.pattern);
        EXPECT_EQ(rule->filterEditorString, row.editor);
        EXPECT_EQ(rule->hasBeginningAnchor, row.beginning);
        EXPECT_EQ(rule->hasEndAnchor, row.end);
        EXPECT_EQ(rule->isAlreadyRegularExpression, row.regex);
        EXPECT_EQ(rule->isWhitelist, row.whitelist);
        EXPECT_EQ(rule->isPageWhitelist, row.pageWhitelist);
    }
}

// Empty lines, '!' comments and lines with a '#' anywhere in them give no rule, from hiding rules
// to a '#' trailing the options.
TEST(FilterParserTest, EmptyCommentAndHashLinesAreNoRule) {
    for (const char* line : {"", "! Checksum: abc", "!comment$script", "example.com##.ad", "##.banner",
                             "/watch#ads", "example.com#@#.ad", "||x.example^$third-party#"}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(FilterParser::parseAsFilter(line));
    }
}

// A count of 2 replaces only the first two digits, inserting '$1$' verbatim without expanding it.
// A count of 5 on three matches removes all three. replaceAll does expand '$1', and the invalid
// pattern '(' leaves the text unchanged.
TEST(RegexTextTest, ReplacesAndRemovesOnlyTheFirstMatchesVerbatim) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8("a1b2c3");
    auto utf8 = [](const icu::UnicodeString& value) {
        std::string out;
        value.toUTF8String(out);
        return out;
    };
    EXPECT_EQ(utf8(RegexText::replaceFirst(text, "([0-9])", 2, "$1$")), "a$1$b$1$c3");
    EXPECT_EQ(utf8(RegexText::removeFirst(text, "[0-9]", 1)), "ab2c3");
    EXPECT_EQ(utf8(RegexText::removeFirst(text, "[0-9]", 5)), "abc");
    EXPECT_EQ(utf8(RegexText::replaceAll(text, "([0-9])", "<$1>")), "a<1>b<2>c<3>");
    EXPECT_EQ(utf8(RegexText::replaceFirst(text, "(", 1, "x")), "a1b2c3");
}

TEST(RegexTextTest, MatchedByAnyAsksEveryPatternAndNoneIsNoMatch) {
    // Compiles case-insensitively and ignores the status, so 'banner' matches 'BANNER' below.
    auto compile = [](const char* pattern) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError where;
        return std::shared_ptr<const icu::RegexPattern>(
            icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), UREGEX_CASE_INSENSITIVE, where, status));
    };
    const std::vector<std::shared_ptr<const icu::RegexPattern>> patterns = {compile("nothing"), compile("banner")};
    EXPECT_TRUE(RegexText::isMatchedByAny("http://x.example/BANNER.png", patterns));
    EXPECT_FALSE(RegexText::isMatchedByAny("http://x.example/logo.png", patterns));
    EXPECT_FALSE(RegexText::isMatchedByAny("http://x.example/banner.png", {}));
}

} // namespace
} // namespace orbelle::adblock
