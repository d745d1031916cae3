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
// The maker's developer listing for the related-apps page, and the store's
// web page of one product (its id appended).
inline std::string relatedAppsListing() { return siteBase() + "related-apps.json"; }
inline std::string storePageBase() { return siteBase() + "store/id"; }

// Where the ad-block lists are fetched from.
inline std::string hostListSource() { return siteBase() + "lists/hosts.txt"; }
inline std::string addressListSource() { return siteBase() + "lists/urls.txt"; }
inline std::string filterListSource() { return siteBase() + "lists/filters.txt"; }

} // namespace orbelle::app::product
