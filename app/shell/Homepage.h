#pragma once

#include <string>

namespace orbelle::app {

// The built-in start pages on the product web site. Pure.
class Homepage {
public:
    struct Query {
        std::string version; // the short version, "p" is put before it
        std::string country; // empty when the locale has none
        bool companionInstalled = false;
        bool secondCompanionInstalled = false;
    };

    // 1 the support page, 2 the browser page, any other type the index page;
    // the query keys e, p, s, v, r, m, re in this order.
    static std::string address(const std::string& siteBase, int type, const Query& query);
};

} // namespace orbelle::app
