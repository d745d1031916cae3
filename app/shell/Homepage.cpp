#include "app/shell/Homepage.h"

#include "app/base/ProductAddresses.h"

namespace orbelle::app {

// Appends the page name and a fixed-order query to siteBase, which must already end with the path
// separator; no value is percent-encoded.
std::string Homepage::address(const std::string& siteBase, int type, const Query& query) {
    const char* page = type == 1 ? "support.html" : type == 2 ? "browser.html" : "index.html";
    std::string text = siteBase + page + "?";
    text += std::string("e=") + product::kQueryE;
    text += std::string("&p=") + product::kQueryP;
    text += std::string("&s=") + product::kQueryS;
    // For example, version "1.2" gives "&v=p1.2".
    text += "&v=p" + query.version;
    text += "&r=" + query.country;
    text += std::string("&m=") + (query.companionInstalled ? "1" : "0");
    text += std::string("&re=") + (query.secondCompanionInstalled ? "1" : "0");
    return text;
}

} // namespace orbelle::app
