#pragma once

// The one home of the addresses and names the product leaves open.

#include <cstdlib>
#include <string>

namespace orbelle::app::product {

// The product web site's base folder (https, ending in "/").
inline constexpr char kSiteBase[] = "https://orbelle.org/app/";
// ORBELLE_SITE_BASE overrides it (a test origin, a staging site); a "/"
// is added when it lacks one.
inline std::string siteBase() {
    const char* override = std::getenv("ORBELLE_SITE_BASE");
    if (!override || !*override)
        return kSiteBase;
    std::string base = override;
    if (base.back() != '/')
        base += '/';
    return base;
}

// The fixed values of the start page's "e", "p" and "s" keys.
inline constexpr char kQueryE[] = "1";
inline constexpr char kQueryP[] = "orbelle";
inline constexpr char kQueryS[] = "linux";

// The companion applications probed for "m" (two editions) and "re".
inline constexpr char kCompanionScheme[] = "orbelle-remote";
inline constexpr char kCompanionProScheme[] = "orbelle-remote-pro";
inline constexpr char kSecondCompanionScheme[] = "orbelle-mirror";

// A "homepage" that begins with this was set by the former product and is
// cleared once.
inline constexpr char kFormerProductPage[] = "http://orbelle.org/product/";

// The first bookmark.
inline constexpr char kFirstBookmarkTitle[] = "YouTube";
inline constexpr char kVideoSiteHome[] = "http://m.youtube.com/";

inline std::string supportAddress() { return siteBase() + "support.html"; }
inline std::string reviewAddress() { return siteBase() + "review.html"; }
inline std::string privacyAddress() { return siteBase() + "privacy.html"; }

// Where the ad-block lists are fetched from: the list publisher's folder
// (the filter list and its content rules) and the maker's (the host and
// address lists). ORBELLE_LIST_PUBLISHER_BASE and ORBELLE_LIST_MAKER_BASE
// (folder addresses ending in "/") override them.
inline constexpr char kListPublisherBase[] = "https://lists.orbelle.org/";
inline constexpr char kListMakerBase[] = "https://orbelle.org/app/lists/";
inline std::string listBase(const char* variable, const char* fallback) {
    const char* override = std::getenv(variable);
    if (!override || !*override)
        return fallback;
    std::string base = override;
    if (base.back() != '/')
        base += '/';
    return base;
}
inline std::string listPublisherBase() { return listBase("ORBELLE_LIST_PUBLISHER_BASE", kListPublisherBase); }
inline std::string listMakerBase() { return listBase("ORBELLE_LIST_MAKER_BASE", kListMakerBase); }
inline std::string filterListSource() { return listPublisherBase() + "easylist.txt"; }
inline std::string contentRulesSource() { return listPublisherBase() + "easylist_content_blocker.json"; }
inline std::string hostListSource() { return listMakerBase() + "blocklist.txt"; }
inline std::string addressListSource() { return listMakerBase() + "blocklist_ips.txt"; }

} // namespace orbelle::app::product
