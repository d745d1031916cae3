#pragma once

// The one home of the addresses and names the product leaves open.

#include <cstdlib>
#include <string>
#include <vector>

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

// The browser's web search (http, path "/search", key "q").
inline constexpr char kSearchHost[] = "www.google.com";
// The video site: a host suffix, and its exact "www." host.
inline constexpr char kVideoSiteHostSuffix[] = "youtube.com";
inline constexpr char kVideoSiteWwwHost[] = "www.youtube.com";

// The start page's folders (over https and http): their "index.html" is
// the browser's built-in start page.
inline std::vector<std::string> startPageFolders() {
    std::string base = siteBase();
    std::string other = base.rfind("https://", 0) == 0   ? "http://" + base.substr(8)
                        : base.rfind("http://", 0) == 0 ? "https://" + base.substr(7)
                                                         : base;
    return {base, other};
}
// Where the support mail goes.
inline constexpr char kSupportEmail[] = "support@orbelle.org";

inline std::string supportAddress() { return siteBase() + "support.html"; }
inline std::string reviewAddress() { return siteBase() + "review.html"; }
inline std::string privacyAddress() { return siteBase() + "privacy.html"; }
// The maker's developer listing for the related-apps page, and the store's
// web page of one product (its id appended).
inline std::string relatedAppsListing() { return siteBase() + "related-apps.json"; }
inline std::string storePageBase() { return siteBase() + "store/id"; }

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

// The outside hosts the video hand-off knows (tests give their own).
struct VideoHosts {
    // Video hosting and CDN services whose addresses the TV cannot fetch
    // itself: their videos go through the stream proxy. Compared as case-
    // sensitive suffixes of the video's host.
    std::vector<std::string> proxySuffixes = {
        "akamaihd.net", "cloudfront.net", "fastly.net",   "llnwd.net",  "edgecastcdn.net",
        "cdn77.org",    "b-cdn.net",      "vimeocdn.com", "dmcdn.net", "ttvnw.net",
    };
    // A host containing this goes through the proxy as well.
    std::string proxyHostPart = ".globalcdn";
    // A page whose video referer names this player site: through the proxy.
    std::string playerSiteSuffix = "jwplayer.com";
    // The video site: its mobile pages, its host, its media host and the
    // start of its HLS manifest addresses.
    std::string videoSitePagePrefix = "https://m.youtube.com/";
    std::string videoSiteHostSuffix = "youtube.com";
    std::string mediaHostSuffix = "googlevideo.com";
    std::string mediaHostName = "googlevideo.com";
    std::string manifestPrefix = "https://manifest.googlevideo.com/api/manifest/hls_variant";
    // The maker's web site (the list title of its pages is the page title).
    std::string makerHost = "orbelle.org";
};

// The video site: its mobile host (start, search and results pages), the
// suffix of all its hosts, the host of its media streams (also the ad
// breaks' "pltype=adhost" addresses) and the maker's own site.
inline constexpr char kVideoSiteMobileHost[] = "m.youtube.com";
inline constexpr char kVideoSiteStreamHost[] = "googlevideo.com";
inline constexpr char kMakerSiteHost[] = "orbelle.org";

// The media network whose player frames may hold a video.
inline constexpr char kMediaNetworkPlayerHost[] = "player.vimeo.com";

// Found-video addresses that are never a video: two studio-logo clips and
// five outside hosts (an ad network's static files, a sportswear brand's
// API, a video-player hub, a content-delivery host, a recommendation
// network's images).
inline constexpr const char* kStudioLogoClips[] = {"paramount.mp4", "lionsgate.mp4"};
inline constexpr const char* kNonVideoHosts[] = {
    "s0.2mdn.net", "api.nike.com", "cdn.jwplayer.com", "cdn.ampproject.org", "images.taboola.com",
};

// The outside sites and store values the navigation policy knows (tests
// give their own).
struct NavigationSites {
    // Redirects to these host suffixes load without a question: a social
    // network, a search engine, a short-message network. A Referer on one
    // of the first two does the same.
    std::vector<std::string> redirectExemptSuffixes = {"facebook.com", "google.com", "twitter.com"};
    // Login pop-ups show at once: the social network's dialogs, two account
    // hosts (compared whole) and sign-in queries.
    std::string loginDialogSuffix = "facebook.com";
    std::string loginDialogPathPart = "dialog";
    std::vector<std::string> loginAccountHosts = {"accounts.google.com", "www.patreon.com"};
    std::vector<std::string> loginQueryParts = {"=google", "=facebook", "=apple"};
    // One family of video sites whose pop-ups are their players: markers
    // 1 to 3 are contained in a pop-up's host, 4 and 5 equal it.
    std::vector<std::string> popupFamilyMarkers = {"vidmoly", "vidoza", "streamtape", "voe.sx", "vidmoly.to"};
    // The streaming service with its own player application.
    std::vector<std::string> streamingWebAddresses = {"http://www.netflix.com", "https://www.netflix.com"};
    std::string streamingScheme = "nflx";
    std::string streamingStoreId = "363590051";
    // The store's two web hosts and its https product and arcade pages
    // (on Linux the store sheet is the store's web page in the browser).
    std::vector<std::string> storeHosts = {"itunes.apple.com", "apps.apple.com"};
    std::string storeProductPage = "https://apps.apple.com/app/id";
    std::string storeArcadePage = "https://apps.apple.com/arcade";
    // The product site whose "http://<host>/app/<command>" pages are
    // commands of the application.
    std::string productSiteHost = kMakerSiteHost;
    // Its "rating" command opens the review page, as the menu's Rate does.
    std::string reviewAddress = app::product::reviewAddress();
    // Store attribution: the affiliate token, the maker's provider token,
    // the campaign of story links and the default one of product links.
    std::string affiliateToken = "1001lorb";
    std::string makerProviderToken = "1187431";
    std::string storyCampaign = "orbelle-story";
    std::string defaultCampaign = "orbelle-linux";
};

// The share texts' product address and social-media handle.
inline constexpr char kProductWebAddress[] = "https://orbelle.org";
inline constexpr char kSocialHandle[] = "@orbelleapp";

} // namespace orbelle::app::product
