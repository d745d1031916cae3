#include "ui/browser/ErrorPage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using orbelle::ui::ErrorPage;
using orbelle::ui::LoadError;

namespace {

TEST(ErrorPage, WhichFailuresShowThePage) {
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
    std::ifstream file(std::string(GOLDEN_DIR) + "/error_page.html", std::ios::binary);
    ASSERT_TRUE(file) << "golden file missing";
    std::stringstream golden;
    golden << file.rdbuf();
    EXPECT_EQ(ErrorPage::html("Could not <b>&'\"connect\"", "https://site.test/index.html?e=1&p=o",
                              "https://site.test/browser.html?x='y'", "https://site.test/support.html"),
              golden.str());
}

} // namespace
