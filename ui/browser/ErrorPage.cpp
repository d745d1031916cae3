/*
 * Decides which web-view load failures get an error page and builds that page's HTML. `shows`
 * scans a table of domain and code rows in order, and `html` joins escaped text and four links
 * (reload, homepage, browser, support), each piece indented.
 */
#include "ui/browser/ErrorPage.h"

#include <optional>

namespace orbelle::ui {
namespace {

// One matching rule. A row without a code matches every code of its domain, so a specific row must
// come before its domain's catch-all; the network 302 row sits above the network catch-all for
// this reason.
struct FailureRow {
    const char* domain;
    // Any code when none.
    std::optional<int> code;
    bool showsPage;
};

// The first row that matches decides; no row: nothing.
const FailureRow kFailureRows[] = {
    {"WebKitPolicyError", 102, false},   // replaced by a policy decision
    {"WebKitPolicyError", 104, true},    // refused by the content blocker
    {"WebKitNetworkError", 302, false},  // cancelled
    {"WebKitNetworkError", std::nullopt, true},
    {"g-io-error-quark", 19, false},     // G_IO_ERROR_CANCELLED
    {"g-io-error-quark", std::nullopt, true},
    {"g-resolver-error-quark", std::nullopt, true},
    {"g-tls-error-quark", std::nullopt, true},
};

constexpr char kIndent[] = "                                ";
constexpr char kGap[] = "<br />&nbsp;<br />&nbsp;<br />";

std::string link(std::string_view href, std::string_view text) {
    return "<a href='" + std::string(href) +
           "' style='color: blue; font-size: 4em; text-decoration: none;'>" + std::string(text) + "</a>";
}

} // namespace

// For example, domain "g-io-error-quark" with code 19 stops at its specific row and returns false,
// and code 1 falls to the catch-all and returns true. An unlisted domain returns false.
bool ErrorPage::shows(const LoadError& error) {
    for (const FailureRow& row : kFailureRows) {
        if (error.domain == row.domain && (!row.code || *row.code == error.code))
            return row.showsPage;
    }
    return false;
}

// The description and the three addresses are escaped before they go in. The reload link has an
// empty href. Each piece is preceded by the indent, and one more indent follows the last piece.
std::string ErrorPage::html(std::string_view description, std::string_view indexPage, std::string_view browserPage,
                            std::string_view supportPage) {
    const std::string pieces[] = {
        "<html><head><title>" + std::string(kTitle) +
            "</title></head><body style='margin-top: 100px; text-align: center; font-family: sans-serif'>",
        "<h1 style='font-size: 4em'>" + escapeHtml(description) + "</h1>",
        kGap,
        link("", "Reload"),
        kGap,
        link(escapeHtml(indexPage), "Homepage"),
        kGap,
        link(escapeHtml(browserPage), "Web Browser"),
        kGap,
        link(escapeHtml(supportPage), "Support"),
        "</body></html>",
    };
    std::string page;
    for (const std::string& piece : pieces)
        page += kIndent + piece;
    return page + kIndent;
}

// Single quotes are escaped as well as double ones because the links put their href inside single
// quotes. For example, "a'b" becomes "a&#39;b".
std::string ErrorPage::escapeHtml(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

} // namespace orbelle::ui
