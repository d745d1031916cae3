/*
 * Checks the navigation decision function and the store address reader through tables of cases,
 * each run on its own. A case builds an action from an address and a gesture flag and passes it to
 * NavigationPolicy::decide with a context (original address, ad blocking, and a third flag seen
 * below) and the test sites. The verdict's cancel flag, effect and detail are then compared. Other
 * tables check the cross-site redirect test and what StoreUrl reads from an address. No state is
 * shared: sites() builds fresh values on each call.
 */
#include "ui/browser/navigation/NavigationPolicy.h"
#include "ui/browser/navigation/StoreUrl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using orbelle::ui::NavigationAction;
using orbelle::ui::NavigationContext;
using orbelle::ui::NavigationPolicy;
using orbelle::ui::NavigationType;
using orbelle::ui::NavigationVerdict;
using orbelle::ui::StoreUrl;
using Effect = NavigationVerdict::Effect;

namespace {

// Test values in place of the product's outside sites.
NavigationPolicy::Sites sites() {
    // These values appear in the expected store addresses: affiliateToken "AT" becomes "at=AT",
    // defaultCampaign "dflt" fills "ct=" when the link has none, and storyCampaign is used for
    // story and arcade pages.
    NavigationPolicy::Sites test;
    test.streamingWebAddresses = {"http://www.stream.test", "https://www.stream.test"};
    test.streamingScheme = "streamapp";
    test.storeHosts = {"store.test", "apps.store.test"};
    test.storeProductPage = "https://apps.store.test/app/id";
    test.storeArcadePage = "https://apps.store.test/arcade";
    test.productSiteHost = "maker.test";
    test.affiliateToken = "AT";
    test.makerProviderToken = "777";
    test.storyCampaign = "story";
    test.defaultCampaign = "dflt";
    return test;
}

// The gesture defaults to false, so a case given only an address stands for a navigation made by
// script rather than by a click.
NavigationAction action(std::string url, bool gesture = false) {
    NavigationAction made;
    made.url = std::move(url);
    made.userGesture = gesture;
    return made;
}

// The detail is compared with the verdict's command when the effect is Command, and with its
// address otherwise; an empty detail means neither is expected.
struct RuleCase {
    const char* name;
    NavigationAction action;
    bool adBlocking;
    bool cancel;
    Effect effect;
    // The command or the opened store address.
    std::string detail;
};

TEST(NavigationPolicy, FirstRuleThatAppliesDecides) {
    // The order of rows follows the order of rules. For example, "icon with query" is not
    // cancelled, because an address with a query after favicon.ico is not treated as an icon.
    // "command over https" is also not a command, because commands are matched on the exact http
    // address.
    const RuleCase cases[] = {
        // App links act on a click only; without one they cancel silently.
        {"whatsapp click", action("whatsapp://send?text=hi", true), true, true, Effect::OpenWhatsApp, ""},
        {"whatsapp by script", action("whatsapp://send?text=hi"), true, true, Effect::None, ""},
        {"messenger click", action("fb-messenger-public://x", true), false, true, Effect::OpenMessenger, ""},
        {"mail click", action("mailto:a@b.test", true), false, true, Effect::OpenMail, ""},
        {"mail frame by script", action("mailto:a@b.test"), false, true, Effect::None, ""},
        // The scheme gate is silent; frame pseudo-schemes pass it.
        {"foreign scheme", action("intent://x", true), false, true, Effect::None, ""},
        {"file", action("file:///etc/passwd"), false, true, Effect::None, ""},
        {"about frame", action("about:blank"), true, false, Effect::None, ""},
        {"srcdoc frame", action("about:srcdoc"), true, false, Effect::None, ""},
        {"data frame", action("data:text/html,<p>x"), true, false, Effect::None, ""},
        {"blob frame", action("blob:http://a.test/1-2"), true, false, Effect::None, ""},
        {"script address", action("javascript:void(0)"), true, false, Effect::None, ""},
        // Site icons, in any address.
        {"icon", action("https://a.test/favicon.ico"), false, true, Effect::None, ""},
        {"icon deep", action("http://a.test/x/favicon.ico"), false, true, Effect::None, ""},
        {"icon with query", action("http://a.test/favicon.ico?v=2"), false, false, Effect::None, ""},
        // Product-site commands are compared whole, over http only.
        {"command intro", action("http://maker.test/app/intro"), false, true, Effect::Command, "intro"},
        {"command cast", action("http://maker.test/app/cast"), false, true, Effect::Command, "cast"},
        {"command rating", action("http://maker.test/app/rating"), false, true, Effect::Command, "rating"},
        {"command with query", action("http://maker.test/app/intro?x"), false, false, Effect::None, ""},
        {"command over https", action("https://maker.test/app/intro"), false, false, Effect::None, ""},
        {"unknown command", action("http://maker.test/app/index.html"), false, false, Effect::None, ""},
        // Store links in the store scheme: suppressed with ad blocking
        // unless they carry the maker's token.
        {"itms blocked", action("itms-apps://store.test/app/id12"), true, true, Effect::None, ""},
        {"itms maker", action("itms-apps://store.test/app/id12?pt=777"), true, true, Effect::OpenStore,
         "https://apps.store.test/app/id12?at=AT&pt=777&ct=dflt"},
        {"itms no blocking", action("itms-apps://store.test/app/x/id12?ct=c1"), false, true, Effect::OpenStore,
         "https://apps.store.test/app/id12?at=AT&pt=&ct=c1"},
        // Store web pages: a web page with ad blocking on, the store without.
        {"store page blocking", action("https://apps.store.test/app/id12"), true, false, Effect::None, ""},
        {"store page maker", action("https://apps.store.test/app/id12?pt=777&ct=9"), true, true,
         Effect::OpenStore, "https://apps.store.test/app/id12?at=AT&pt=777&ct=9"},
        {"store page open", action("https://apps.store.test/app/id12"), false, true, Effect::OpenStore,
         "https://apps.store.test/app/id12?at=AT&pt=&ct=dflt"},
        {"store other path", action("https://apps.store.test/charts"), false, false, Effect::None, ""},
        {"store story", action("https://apps.store.test/app/story/id5"), false, true, Effect::OpenStore,
         "https://apps.store.test/app/story/id5?at=AT&ct=story"},
        {"store arcade", action("https://apps.store.test/app?action=arcade"), false, true, Effect::OpenStore,
         "https://apps.store.test/arcade?at=AT&ct=story"},
        {"store no product", action("https://apps.store.test/app/list"), false, true, Effect::OpenStore, ""},
        {"not a store host", action("https://store.test.evil/app/id12"), false, false, Effect::None, ""},
        {"plain page", action("https://a.test/watch?v=1"), true, false, Effect::None, ""},
    };
    for (const RuleCase& rule : cases) {
        SCOPED_TRACE(rule.name);
        const NavigationVerdict verdict = NavigationPolicy::decide(rule.action, {"https://a.test/", rule.adBlocking},
                                                                   sites());
        EXPECT_EQ(verdict.cancel, rule.cancel);
        EXPECT_EQ(verdict.effect, rule.effect);
        // The command and the address are exclusive outputs, so one expected string can check
        // whichever the effect calls for.
        EXPECT_EQ(verdict.effect == Effect::Command ? verdict.command : verdict.address, rule.detail);
        // No address in this table is a streaming address, so the notice flag must stay false for
        // every rule.
        EXPECT_FALSE(verdict.showStreamingNotice);
    }
}

TEST(NavigationPolicy, StreamingNoticeDoesNotDecideAndShowsOnce) {
    // The notice is a flag set beside the decision: this streaming page raises it, but the
    // navigation still goes ahead uncancelled.
    const NavigationVerdict page = NavigationPolicy::decide(action("https://www.stream.test/title/1"),
                                                            {"https://a.test/", true, false}, sites());
    EXPECT_TRUE(page.showStreamingNotice);
    EXPECT_FALSE(page.cancel);
    // The store rule still decides after the notice.
    const NavigationVerdict store = NavigationPolicy::decide(
        action("itms-apps://store.test/app/id1?u=http://www.stream.test"), {"https://a.test/", true, false},
        sites());
    // The streaming address appears only inside the store link's query, yet the notice is still
    // raised. The store rule cancels the link anyway, because ad blocking is on and the maker's
    // token is missing.
    EXPECT_TRUE(store.showStreamingNotice);
    EXPECT_TRUE(store.cancel);
    // With the context's third value true, the notice counts as already shown, so it is not raised
    // again for a streaming address.
    const NavigationVerdict shown = NavigationPolicy::decide(action("http://www.stream.test/"),
                                                             {"https://a.test/", true, true}, sites());
    EXPECT_FALSE(shown.showStreamingNotice);
}

TEST(NavigationPolicy, OnlyMainViewScriptNavigationsToAnotherSiteAreRedirects) {
    struct Case {
        const char* url;
        NavigationType type;
        bool fromPopup;
        const char* originalUrl;
        bool redirect;
    };
    const Case cases[] = {
        {"https://other.test/x", NavigationType::Other, false, "https://www.site.test/", true},
        // Another host of the same site (hostExtract ignores "www.", "m.").
        {"https://m.site.test/x", NavigationType::Other, false, "https://www.site.test/", false},
        {"http://127.0.0.1/b", NavigationType::Other, false, "http://127.0.0.1/a", false},
        {"http://page.localhost:8/b", NavigationType::Other, false, "http://127.0.0.1:8/a", true},
        {"https://other.test/x", NavigationType::LinkClicked, false, "https://site.test/", false},
        {"https://other.test/x", NavigationType::FormSubmitted, false, "https://site.test/", false},
        {"https://other.test/x", NavigationType::BackForward, false, "https://site.test/", false},
        {"https://other.test/x", NavigationType::Reload, false, "https://site.test/", false},
        {"https://other.test/x", NavigationType::Other, true, "https://site.test/", false},
        {"about:blank", NavigationType::Other, false, "https://site.test/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        NavigationAction recorded = action(c.url);
        recorded.type = c.type;
        recorded.fromPopup = c.fromPopup;
        // The original address is passed separately from the action, so the same target can count
        // as a redirect from one page and not from another.
        EXPECT_EQ(NavigationPolicy::isCrossSiteRedirect(recorded, c.originalUrl), c.redirect);
    }
}

TEST(StoreUrl, ReadsProductAndTokensOfStoreLinksOnly) {
    const std::vector<std::string> hosts = {"store.test", "apps.store.test"};
    struct Case {
        const char* address;
        std::uint64_t productID;
        const char* provider;
        const char* campaign;
    };
    // A store address gives its product number from "id" followed by digits, even after a '&' in
    // the path. A non-numeric "idx" or a missing id gives 0, and an id too large for the type is
    // clamped to 9223372036854775807. An address on another host yields no product and empty
    // tokens.
    const Case cases[] = {
        {"https://store.test/us/app/name/id123&x", 123, "", ""},
        {"https://store.test/app/x&id45?pt=a=b&ct=c", 45, "b", "c"},
        {"https://store.test/app/id9?pt&pt=1&ctx=2", 9, "1", "2"},
        {"https://store.test/app/name", 0, "", ""},
        {"https://store.test/app/idx", 0, "", ""},
        {"https://store.test/app/id99999999999999999999", 9223372036854775807ULL, "", ""},
        // Not a store host: nothing at all.
        {"https://other.test/app/id123?pt=1&ct=2", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // Only the listed hosts make an address a store link, so "other.test" in the last row
        // reads as nothing.
        const StoreUrl url(c.address, hosts);
        EXPECT_EQ(url.productID(), c.productID);
        EXPECT_EQ(url.providerToken(), c.provider);
        EXPECT_EQ(url.campaignToken(), c.campaign);
    }
}

TEST(StoreUrl, AvoidRedirectsAndDescription) {
    const std::vector<std::string> hosts = {"store.test"};
    // The "r=https" parameter lets the test show that the rewrite reaches the query too, not just
    // the scheme.
    const StoreUrl store("https://store.test/app/id7?pt=3&ct=4&r=https", hosts);
    EXPECT_TRUE(store.isStore());
    // Every "https" in a store address becomes "itms", including the one in "r=https", so the link
    // opens the store rather than a web page.
    EXPECT_EQ(store.avoidRedirectsString(), "itms://store.test/app/id7?pt=3&ct=4&r=itms");
    EXPECT_EQ(store.description(),
              "ProductID: 7 - ProviderToken: 3 - CampaignToken: 4 - NSURL: https://store.test/app/id7?pt=3&ct=4&r=https");
    const StoreUrl other("https://else.test/app/id7", hosts);
    EXPECT_FALSE(other.isStore());
    // An address that is not a store link comes back unchanged from both the rewrite and the
    // description.
    EXPECT_EQ(other.avoidRedirectsString(), "https://else.test/app/id7");
    EXPECT_EQ(other.description(), "https://else.test/app/id7");
}

} // namespace
