// The content rules against WebKit's own compiler (no display needed): the
// shipped list, a translated synthetic list with rules WebKit cannot take
// mixed in, and the regular-expression subset the translator checks.

#include "AdBlocker/ContentRuleTranslator.h"
#include "AdBlocker/ListFile.h"
#include "AdBlocker/WebKitRegexSubset.h"

#include "support/ChildProcess.h"
#include "support/FilterStoreSave.h"
#include "support/TempFolder.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <optional>
#include <string>

namespace orbelle::adblock {
namespace {

// The compiler's error, or none when the list compiled.
std::optional<std::string> compile(const std::string& json) {
    // Each compile gets its own temporary store folder, so nothing saved by an earlier call is in
    // the store.
    orbelletest::TempFolder folder("content-rules");
    orbelletest::Watchdog watchdog(std::chrono::seconds(120), "content-rule compile");
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder.path().c_str());
    GBytes* source = g_bytes_new(json.data(), json.size());
    // saveFilter returns the compiler's error text, or nullopt when the list compiled, for the
    // list saved under the identifier "easylist".
    auto error = orbelletest::saveFilter(store, "easylist", source);
    // The bytes and the store are released once saving returns; only the error is kept.
    g_bytes_unref(source);
    g_object_unref(store);
    return error;
}

std::string blockRule(const std::string& urlFilter) {
    // Wraps one url-filter in a single block rule, e.g. "a?b+c*" becomes
    // [{"trigger":{"url-filter":"a?b+c*"},"action":{"type":"block"}}].
    return R"([{"trigger":{"url-filter":")" + urlFilter + R"("},"action":{"type":"block"}}])";
}

// Escapes only backslash and quote, which is enough for these patterns inside a JSON string: \d
// becomes \\d.
std::string jsonEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

TEST(WebKitCompileTest, TheShippedContentRulesCompile) {
    const auto shipped = ListFile::read(SHIPPED_CONTENT_RULES);
    ASSERT_TRUE(shipped) << SHIPPED_CONTENT_RULES;
    EXPECT_EQ(compile(*shipped), std::nullopt);
}

TEST(WebKitCompileTest, TheShippedCoinMinerRulesCompile) {
    const auto shipped = ListFile::read(SHIPPED_NOCOIN_RULES);
    ASSERT_TRUE(shipped) << SHIPPED_NOCOIN_RULES;
    EXPECT_EQ(compile(*shipped), std::nullopt);
}

TEST(WebKitCompileTest, ATranslatedSyntheticListCompilesWithItsUnsupportedRulesLeftOut) {
    orbelletest::TempFolder folder;
    const std::string list = folder.file("synthetic.txt");
    // The script writes 2000 rules using the fixed seed 3.
    const auto made = orbelletest::run({"/usr/bin/python3", MAKE_LIST_SCRIPT, list, "--rules", "2000", "--seed", "3"});
    ASSERT_EQ(made.status, 0) << made.output;
    const auto text = ListFile::read(list);
    ASSERT_TRUE(text);
    const auto result = ContentRuleTranslator::translate(*text);
    // More than 1500 of the 2000 rules are emitted, and both skip reasons occur, so the compile
    // below covers a list from which rules were actually left out.
    EXPECT_GT(result.emitted(), 1500u);
    EXPECT_GT(result.skipped.count("unsupported option"), 0u);
    EXPECT_GT(result.skipped.count("regex outside WebKit's subset"), 0u);
    EXPECT_EQ(compile(result.json), std::nullopt);
}

TEST(WebKitCompileTest, RulesThatWouldFailTheWholeListAreLeftOut) {
    // An empty regular expression, a class range that runs backwards and two
    // domain options, one of them an exception.
    const auto result = ContentRuleTranslator::translate(
        "[Adblock Plus 2.0]\n||ads.example^\n//\n/ad:\\/\\/_a[Adblock Plu-dz]+\\.ads\\./\n"
        "/track-$domain=a.example,domain=~b.example,script\n");
    // Of the four rules only ||ads.example^ is kept and the other three are skipped; the remaining
    // list compiles.
    EXPECT_EQ(result.emitted(), 1u);
    EXPECT_EQ(result.skippedTotal(), 3u);
    EXPECT_EQ(compile(result.json), std::nullopt);
}

TEST(WebKitCompileTest, WhatTheSubsetAcceptsCompilesAndWhatWebKitRefusesIsOutsideIt) {
    // Each pattern the subset accepts must also compile as a block rule; "[--a]" and "[a-c-e]"
    // test where a hyphen may stand in a class.
    for (const char* accepted : {"^[^:]+://+([^/:]+\\.)?ads\\.example[/:]", "/adframe([^a-z0-9_.%-].*)?$",
                                 "/a\\+b\\?\\(c\\)$", "^https?:\\/\\/ads\\.", "a?b+c*", "[--a]", "[a-c-e]"}) {
        SCOPED_TRACE(accepted);
        ASSERT_TRUE(WebKitRegexSubset::accepts(accepted));
        EXPECT_EQ(compile(blockRule(jsonEscaped(accepted))), std::nullopt);
    }
    // Each refused pattern must also fail in WebKit, so for these cases the subset and WebKit
    // agree in both directions.
    for (const char* refused : {"a|b", "[a-z]{8}", "\\bads", "\\d+", "a$b", "", "[z-a]", "[a--]"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(WebKitRegexSubset::accepts(refused));
        EXPECT_NE(compile(blockRule(jsonEscaped(refused))), std::nullopt);
    }
    // WebKit refuses an empty rule array as well.
    EXPECT_NE(compile("[]"), std::nullopt);
}

} // namespace
} // namespace orbelle::adblock
