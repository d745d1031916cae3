/*
 * Tests the page shown when a load fails: which failure domains and codes get it, the plain
 * sentence given for each failure, and the HTML it renders, compared byte for byte with a golden
 * file. A LoadError is built by position as domain, code, engine message and address. Each test
 * calls the static ErrorPage functions shows, plainWords and html directly, with no state kept
 * between calls.
 */
#include "ui/browser/screen/ErrorPage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>

using orbelle::ui::ErrorPage;
using orbelle::ui::LoadError;

namespace {

TEST(ErrorPage, WhichFailuresShowThePage) {
    // Some domains appear with codes that go each way, so the decision rests on the code as well
    // as the domain.
    const std::tuple<const char*, int, bool> cases[] = {
        {"WebKitNetworkError", 399, true},   // transport
        {"WebKitNetworkError", 302, false},  // cancelled: stopped or replaced
        {"g-io-error-quark", 39, true},      // connection refused
        {"g-io-error-quark", 19, false},     // cancelled
        {"g-resolver-error-quark", 0, true},
        {"g-tls-error-quark", 3, true},
        {"WebKitPolicyError", 102, false},   // replaced by a policy decision
        {"WebKitPolicyError", 104, true},    // the content blocker
        {"WebKitPolicyError", 100, false},
        {"WebKitPluginError", 204, false},
        {"WebKitDownloadError", 400, false},
    };
    for (auto [domain, code, shows] : cases) {
        EXPECT_EQ(ErrorPage::shows({domain, code, "", ""}), shows) << domain << " " << code;
    }
}

TEST(ErrorPage, MatchesTheGoldenPageWithEverythingEscaped) {
    // GOLDEN_DIR comes from the build; binary mode keeps line endings unaltered for the exact
    // comparison.
    std::ifstream file(std::string(GOLDEN_DIR) + "/error_page.html", std::ios::binary);
    ASSERT_TRUE(file) << "golden file missing";
    std::stringstream golden;
    golden << file.rdbuf();
    // The message and address contain <, >, &, quotes and apostrophes, so the golden file fixes
    // how each one is escaped.
    const LoadError error{"g-io-error-quark", 39, "Could not <b>&'\"connect\"", "http://a.test/?q=<x>&y='z'"};
    // The three further addresses also contain & and ' and appear in the page as well.
    EXPECT_EQ(ErrorPage::html(error, "https://site.test/index.html?e=1&p=o", "https://site.test/browser.html?x='y'",
                              "https://site.test/support.html"),
              golden.str());
}

TEST(ErrorPage, TheFailureInPlainWords) {
    const std::tuple<const char*, int, const char*> cases[] = {
        {"g-io-error-quark", 39, "The site refused the connection."},
        {"g-io-error-quark", 24, "The site took too long to answer."},
        {"g-io-error-quark", 38, "The site cannot be reached. Check the network connection."},
        {"g-io-error-quark", 0, "The connection to the site failed."},
        {"g-resolver-error-quark", 0, "The site's address could not be found."},
        {"g-tls-error-quark", 3, "A secure connection to the site could not be made."},
        {"WebKitPolicyError", 104, "The content blocker stopped this page."},
        {"WebKitNetworkError", 303, "The file does not exist."},
        {"WebKitNetworkError", 399, "The connection to the site failed."},
        {"SomeOtherDomain", 1, "The page could not be loaded."},
    };
    // The engine's text is the same in every case, so the sentence depends on domain and code
    // alone, with a generic sentence for an unknown domain.
    for (auto [domain, code, words] : cases)
        EXPECT_EQ(ErrorPage::plainWords({domain, code, "engine text", ""}), words) << domain << " " << code;
}

// The page the engine shows in place of a start page that cannot load: no
// text in the huge sizes of a phone page, and a page without an address or
// an engine message leaves their lines out.
TEST(ErrorPage, DesktopSizesAndOnlyTheLinesItHas) {
    // Empty engine message and address, so their lines should be left out.
    const std::string page = ErrorPage::html({"g-io-error-quark", 39, "", ""}, "i", "b", "s");
    const std::regex fontSize(R"(font-size: *([0-9.]+)(em|px))");
    int sizes = 0;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), fontSize); it != std::sregex_iterator(); ++it) {
        const double value = std::stod((*it)[1]);
        // em sizes count as 16 px per em: 1.5em gives 24 and passes at the limit, while 2em gives
        // 32 and fails.
        EXPECT_LE((*it)[2] == "em" ? value * 16 : value, 24.0) << (*it)[0];
        ++sizes;
    }
    // Keeps the loop from passing with nothing checked if the pattern matches no size.
    EXPECT_GT(sizes, 0);
    EXPECT_EQ(page.find("class='detail'"), std::string::npos);
    EXPECT_NE(page.find("<title>OrbelleErrorSite</title>"), std::string::npos);
    EXPECT_NE(page.find("color-scheme: light dark"), std::string::npos);
}

} // namespace
