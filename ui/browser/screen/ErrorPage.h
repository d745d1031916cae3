#pragma once

#include "ui/base/WebView.h"

#include <string>
#include <string_view>

namespace orbelle::ui {

// The browser's own page for a load that failed, and which failures get
// it: laid out for a desktop window, in the theme's light or dark colours,
// the failure in plain words. Pure.
class ErrorPage {
public:
    // The page's title, by which the browser recognises it.
    static constexpr char kTitle[] = "OrbelleErrorSite";

    // Network, resolver, TLS and I/O failures and the content blocker's
    // refusal show the page; a load replaced by a policy decision or
    // cancelled (stopped, or replaced by another load) does not, nor does
    // any other failure.
    static bool shows(const LoadError& error);
    // The page for the failure, with links to reload and to the three
    // start pages (index, browser, support); every text HTML-escaped.
    static std::string html(const LoadError& error, std::string_view indexPage, std::string_view browserPage,
                            std::string_view supportPage);
    // What went wrong, as a user would say it.
    static std::string plainWords(const LoadError& error);
    static std::string escapeHtml(std::string_view text);
};

} // namespace orbelle::ui
