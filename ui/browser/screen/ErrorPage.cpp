/*
 * Builds the browser's own HTML page for a failed load and decides which failures get it, by
 * looking up the failure's domain and code in ordered tables where the first matching row decides.
 * shows reads the failure table and plainWords the wording table. html puts the wording, the
 * failing address, the description and four links into one styled page, escaping every text
 * through escapeHtml.
 */
#include "ui/browser/screen/ErrorPage.h"

#include "app/base/Localization.h"

#include <optional>

namespace orbelle::ui {
namespace {

// A row matches when its domain equals the failure's and its code is absent or equal; the row's
// showsPage is then the answer.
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

struct WordsRow {
    const char* domain;
    // Any code when none.
    std::optional<int> code;
    const char* words;
};

// The first row that matches says it; no row: the last words below.
const WordsRow kWordsRows[] = {
    {"g-io-error-quark", 39, "The site refused the connection."},
    {"g-io-error-quark", 24, "The site took too long to answer."},
    {"g-io-error-quark", 28, "The site's address could not be found."},
    {"g-io-error-quark", 37, "The site cannot be reached. Check the network connection."},
    {"g-io-error-quark", 38, "The site cannot be reached. Check the network connection."},
    {"g-io-error-quark", 40, "The proxy server refused the connection."},
    {"g-io-error-quark", 41, "The proxy server refused the connection."},
    {"g-io-error-quark", std::nullopt, "The connection to the site failed."},
    {"g-resolver-error-quark", std::nullopt, "The site's address could not be found."},
    {"g-tls-error-quark", std::nullopt, "A secure connection to the site could not be made."},
    {"WebKitPolicyError", 104, "The content blocker stopped this page."},
    {"WebKitNetworkError", 301, "This kind of address cannot be opened."},
    {"WebKitNetworkError", 303, "The file does not exist."},
    {"WebKitNetworkError", std::nullopt, "The connection to the site failed."},
};
// Used when no wording row matches, for example a WebKitPolicyError with code 102, which the
// wording table lists only for 104.
constexpr char kSomethingElse[] = "The page could not be loaded.";

// System colours and the color-scheme follow the desktop's light or dark
// style; sizes are the desktop's.
constexpr char kStyle[] =
    ":root { color-scheme: light dark; }"
    "body { margin: 0; min-height: 100vh; display: flex; align-items: center; justify-content: center;"
    " font-family: sans-serif; font-size: 16px; line-height: 1.5; background: Canvas; color: CanvasText; }"
    "main { max-width: 36em; padding: 2em; text-align: center; }"
    "h1 { font-size: 1.5em; font-weight: 600; margin: 0 0 0.5em; }"
    "p { margin: 0 0 0.75em; }"
    ".detail { font-size: 0.85em; opacity: 0.7; overflow-wrap: anywhere; }"
    "nav { margin-top: 1.5em; }"
    "nav a { display: inline-block; margin: 0.25em; padding: 0.4em 1em; border: 1px solid; border-radius: 6px;"
    " color: LinkText; text-decoration: none; }";

// Builds one link from parts the caller has already escaped; the href sits in single quotes, which
// escapeHtml turns into &#39;, so an escaped address cannot close the attribute early.
std::string link(std::string_view href, std::string_view text) {
    return "<a href='" + std::string(href) + "'>" + std::string(text) + "</a>";
}

} // namespace

std::string ErrorPage::plainWords(const LoadError& error) {
    // Specific codes come before their domain's catch-all, so order matters: g-io-error-quark 24
    // stops at its own row, while code 99 falls to the catch-all wording.
    for (const WordsRow& row : kWordsRows) {
        if (error.domain == row.domain && (!row.code || *row.code == error.code))
            return row.words;
    }
    return kSomethingElse;
}

bool ErrorPage::shows(const LoadError& error) {
    // Example: g-io-error-quark 19 hits the cancelled row and returns false, any other code of
    // that domain reaches the catch-all and returns true, and an unlisted domain returns false.
    for (const FailureRow& row : kFailureRows) {
        if (error.domain == row.domain && (!row.code || *row.code == error.code))
            return row.showsPage;
    }
    return false;
}

std::string ErrorPage::html(const LoadError& error, std::string_view indexPage, std::string_view browserPage,
                            std::string_view supportPage) {
    std::string page = "<!DOCTYPE html><html><head><meta charset='utf-8'>"
                       "<meta name='viewport' content='width=device-width, initial-scale=1'><title>" +
                       std::string(kTitle) + "</title><style>" + kStyle + "</style></head><body><main>";
    page += "<h1>" + escapeHtml(app::tr("This page could not be loaded")) + "</h1>";
    page += "<p>" + escapeHtml(app::tr(plainWords(error))) + "</p>";
    // An empty address or description is left out rather than shown as an empty detail line.
    if (!error.failingUrl.empty())
        page += "<p class='detail'>" + escapeHtml(error.failingUrl) + "</p>";
    if (!error.description.empty())
        page += "<p class='detail'>" + escapeHtml(error.description) + "</p>";
    // The empty href resolves to the current document, so the Reload link reloads it; the other
    // links lead to the three start pages passed in.
    page += "<nav>" + link("", escapeHtml(app::tr("Reload"))) + link(escapeHtml(indexPage), escapeHtml(app::tr("Homepage"))) +
            link(escapeHtml(browserPage), escapeHtml(app::tr("Web Browser"))) +
            link(escapeHtml(supportPage), escapeHtml(app::tr("Support"))) + "</nav>";
    return page + "</main></body></html>";
}

// Works byte by byte, so multibyte UTF-8 passes through untouched; for example a<b & 'c' becomes
// a&lt;b &amp; &#39;c&#39;.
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
