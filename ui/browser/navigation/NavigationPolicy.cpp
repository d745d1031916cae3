/*
 * Turns a navigation action into a verdict by trying a fixed series of rules in order: app-link
 * schemes, a scheme gate, site icons, product-site command addresses, then store links. Each rule
 * that cancels returns at once. The streaming-notice flag is set along the way without ending the
 * decision. commandOf and storePage are the helpers decide calls; storePage rebuilds store
 * addresses with the affiliate and campaign tokens from Sites, reading their parts through
 * StoreUrl. isCrossSiteRedirect is a separate test that compares hosts of a recorded navigation
 * and the current page.
 */
#include "ui/browser/navigation/NavigationPolicy.h"

#include "ui/browser/base/AddressRules.h"
#include "ui/browser/navigation/StoreUrl.h"

#include <array>
#include <string_view>

namespace orbelle::ui {
namespace {

// The command names accepted after the product site's "/app/" prefix. Matching is exact, so
// "settings/" or "settings?x" is no command.
constexpr std::array<std::string_view, 9> kCommands = {"intro", "email",  "bookmarks", "media", "settings",
                                                       "about", "cast",   "url",       "rating"};

} // namespace

std::string NavigationPolicy::commandOf(const std::string& address, const Sites& sites) {
    const std::string base = "http://" + sites.productSiteHost + "/app/";
    if (!address.starts_with(base))
        return {};
    // Everything after the base, including any query or fragment, must equal a command name.
    const std::string_view name = std::string_view(address).substr(base.size());
    for (std::string_view command : kCommands) {
        if (name == command)
            return std::string(command);
    }
    return {};
}

std::string NavigationPolicy::storePage(const std::string& address, const Sites& sites) {
    const std::string path = StoreUrl::pathOf(address);
    // Story pages keep their own scheme, host and path but lose their query, which is replaced by
    // the affiliate and story campaign tokens.
    if (path.find("/story/") != std::string::npos) {
        return StoreUrl::schemeOf(address) + "://" + AddressRules::hostOf(address) + path +
               "?at=" + sites.affiliateToken + "&ct=" + sites.storyCampaign;
    }
    const StoreUrl store(address, sites.storeHosts);
    const std::uint64_t id = store.productID();
    // productID is 0 both for a non-store host and for a path with no "id" piece.
    if (id == 0) {
        // The arcade action is matched anywhere in the query text, not as a whole parameter.
        if (StoreUrl::queryOf(address).find("action=arcade") != std::string::npos)
            return sites.storeArcadePage + "?at=" + sites.affiliateToken + "&ct=" + sites.storyCampaign;
        return {};
    }
    // A link's own ct token wins; the default campaign only fills in when the link has none.
    std::string campaign = store.campaignToken();
    if (campaign.empty())
        campaign = sites.defaultCampaign;
    // Example: id 123 gives storeProductPage + "123?at=<affiliate>&pt=<provider>&ct=<campaign>";
    // an absent provider token leaves "pt=" empty.
    return sites.storeProductPage + std::to_string(id) + "?at=" + sites.affiliateToken +
           "&pt=" + store.providerToken() + "&ct=" + campaign;
}

NavigationVerdict NavigationPolicy::decide(const NavigationAction& action, const NavigationContext& context,
                                           const Sites& sites) {
    NavigationVerdict verdict;
    const std::string& url = action.url;
    const std::string scheme = StoreUrl::schemeOf(url);

    // App links hand a page-chosen address to another program: only on a
    // click, else silently nothing.
    using Effect = NavigationVerdict::Effect;
    // The three app schemes come first: the navigation is cancelled in every case, and the effect
    // is set only when the action came from a user gesture.
    for (const auto& [appScheme, effect] : {std::pair<std::string_view, Effect>{"whatsapp", Effect::OpenWhatsApp},
                                            {"fb-messenger-public", Effect::OpenMessenger},
                                            {"mailto", Effect::OpenMail}}) {
        if (scheme == appScheme) {
            verdict.cancel = true;
            if (action.userGesture)
                verdict.effect = effect;
            return verdict;
        }
    }

    // Frames of these schemes arrive like main-frame navigations.
    const bool framePseudoScheme =
        scheme == "about" || scheme == "data" || scheme == "blob" || scheme == "javascript";
    // starts_with("http") admits both http and https, and starts_with("itms") admits any scheme
    // beginning with those letters; everything else that is not a frame pseudo-scheme is
    // cancelled.
    if (!scheme.starts_with("http") && !scheme.starts_with("itms") && !framePseudoScheme) {
        verdict.cancel = true;
        return verdict;
    }

    // Site-icon requests are cancelled whatever their host.
    if (url.ends_with("/favicon.ico")) {
        verdict.cancel = true;
        return verdict;
    }

    // A command address never loads; it is cancelled and handed back by name.
    if (std::string command = commandOf(url, sites); !command.empty()) {
        verdict.cancel = true;
        verdict.effect = Effect::Command;
        verdict.command = std::move(command);
        return verdict;
    }

    // The notice flag is set when any streaming web address occurs anywhere in the URL. It does
    // not cancel, so the store rules below still run.
    if (!context.isShowingNetflix) {
        for (const std::string& web : sites.streamingWebAddresses)
            verdict.showStreamingNotice = verdict.showStreamingNotice || url.find(web) != std::string::npos;
    }

    // The maker's provider token lets a store link through even while ad blocking is on.
    const bool makerToken =
        StoreUrl::queryOf(url).find("pt=" + sites.makerProviderToken) != std::string::npos;
    bool storeSheet = false;
    if (scheme.starts_with("itms")) {
        // A store-scheme link under ad blocking without the maker token is cancelled with no
        // effect.
        if (context.adBlocking && !makerToken) {
            verdict.cancel = true;
            return verdict;
        }
        storeSheet = true;
    } else if ((scheme == "http" || scheme == "https") && StoreUrl::isStoreUrl(url, sites.storeHosts) &&
               StoreUrl::pathOf(url).starts_with("/app")) {
        // An http(s) store link under "/app" opens the store sheet unless ad blocking is on
        // without the maker token. In that case storeSheet stays false and the link simply loads
        // as a page.
        storeSheet = !context.adBlocking || makerToken;
    }
    if (storeSheet) {
        verdict.cancel = true;
        verdict.effect = Effect::OpenStore;
        // address is empty when storePage finds neither an id nor the arcade action; the
        // navigation is cancelled all the same.
        verdict.address = storePage(url, sites);
    }
    return verdict;
}

bool NavigationPolicy::isCrossSiteRedirect(const NavigationAction& recorded, const std::string& originalUrl) {
    // True only for an http-like scheme, type Other, not from a pop-up or a new window, and hosts
    // that still differ after hostExtract reduces both.
    return StoreUrl::schemeOf(recorded.url).starts_with("http") && recorded.type == NavigationType::Other &&
           !recorded.fromPopup && !recorded.newWindow &&
           AddressRules::hostExtract(AddressRules::hostOf(recorded.url)) !=
               AddressRules::hostExtract(AddressRules::hostOf(originalUrl));
}

} // namespace orbelle::ui
