// The navigation policy's alerts and answers on the browser screen: the
// redirect guard's dialogs, pop-ups, app links, product-site commands and
// the streaming notice.

#include "tests/support/WiredBrowserScreenFixture.h"

#include "ui/cast/CastMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

using namespace std::chrono_literals;
using orbelle::app::Page;
using orbelle::ui::BrowserController;
using orbelle::ui::BrowserNavigation;
using orbelle::ui::NavigationAction;
using orbelle::ui::NavigationResponse;
using orbelle::ui::NavigationType;
using orbelle::ui::PolicyDecision;

namespace {

enum class Answered { None, Use, Ignore };

// The browser screen with its navigation policy as the root wires it, over
// fake views, programs and host look-ups, and the program's own sites; the
// tests play the engine's part on an ordinary page.
class NavigationAlertRowsTest : public screentest::WiredBrowserScreenFixture {
protected:
    NavigationAlertRowsTest() {
        root->settings().setBool(orbelle::app::setting::kAdblocker, true);
        // The picker's sheets show on request: no TV found connects on its
        // own.
        root->settings().setBool(orbelle::app::setting::kAutoconnect, false);
        screen().loadInMainView("https://start.test/index.html", "");
        web.address = "https://start.test/index.html";
        web.loads.clear();
    }

    BrowserNavigation& navigation() const { return *root->browserWiring().browserNavigation(); }
    void adBlocking(bool on) { root->settings().setBool(orbelle::app::setting::kAdblocker, on); }
    // The alerts shown so far that `shown` picks.
    template <typename Pick> std::size_t alertsShown(Pick shown) const {
        const auto history = alerts.history();
        return static_cast<std::size_t>(std::count_if(history.begin(), history.end(), shown));
    }

    // The program's own outside sites and store values.
    const BrowserNavigation::Sites sites;
    std::vector<std::string>& opened = browserPage.openedExternally;
    std::vector<orbelletest::FakeWebView*>& popups = browserPage.popups;

    static PolicyDecision recording(Answered& into) {
        return PolicyDecision([&into](PolicyDecision::Answer answer) {
            into = answer == PolicyDecision::Answer::Use ? Answered::Use : Answered::Ignore;
        });
    }

    Answered act(const std::string& url, NavigationType type = NavigationType::Other, bool gesture = false,
                 const std::string& referer = "") {
        NavigationAction action;
        action.url = url;
        action.type = type;
        action.userGesture = gesture;
        action.referer = referer;
        Answered answered = Answered::None;
        web.events().navigationPolicy(action, recording(answered));
        return answered;
    }

    Answered respond(const std::string& url, bool mimeSupported = true) {
        NavigationResponse response;
        response.url = url;
        response.mimeType = mimeSupported ? "text/html" : "application/octet-stream";
        response.mimeTypeSupported = mimeSupported;
        Answered answered = Answered::None;
        web.events().responsePolicy(response, recording(answered));
        return answered;
    }

    // The engine asks whether the pop-up view may load its address; the
    // answer may come later, into `answered`.
    void popupLoad(const std::string& url, Answered& answered) {
        NavigationAction action;
        action.url = url;
        action.userGesture = true;
        popups.back()->events().navigationPolicy(action, recording(answered));
    }

    // A script on the current page sends the main frame to `url`.
    void scriptNavigation(const std::string& url) {
        ASSERT_EQ(act(url, NavigationType::Other, false, screen().originalUrl()), Answered::Use);
        ASSERT_EQ(respond(url), Answered::Ignore);
    }

    // The page's script opens a window; the engine lets only a gesture's
    // script do it.
    orbelle::ui::WebView* openWindow(const std::string& url) {
        NavigationAction action;
        action.url = url;
        action.newWindow = true;
        action.userGesture = true;
        return web.events().createWebView(action);
    }
};

TEST_F(NavigationAlertRowsTest, AllowedRedirectLoadsWithTheFormerAddressAsReferer) {
    web.loads.clear();
    // Same site and link navigations go through.
    ASSERT_EQ(act("https://m.start.test/next"), Answered::Use);
    EXPECT_EQ(respond("https://m.start.test/next"), Answered::Use);
    ASSERT_EQ(act("https://other.test/link", NavigationType::LinkClicked, true), Answered::Use);
    EXPECT_EQ(respond("https://other.test/link"), Answered::Use);
    EXPECT_EQ(alerts.count(), 0u);

    scriptNavigation("https://other.test/landing");
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.top().title, "Redirect detected");
    EXPECT_EQ(alerts.top().buttons, (std::vector<std::string>{"Allow", "Deny"}));
    ASSERT_TRUE(alerts.answerTop(0));
    ASSERT_EQ(web.loads.size(), 1u);
    EXPECT_EQ(web.loads[0].url, "https://other.test/landing");
    EXPECT_EQ(web.loads[0].referer, "https://start.test/index.html");
    EXPECT_EQ(screen().originalUrl(), "https://other.test/landing");
    EXPECT_EQ(view.address, "https://other.test/landing");
    EXPECT_TRUE(navigation().guard().waitingAddresses().empty());
}

TEST_F(NavigationAlertRowsTest, StackedRedirectsAnswerTheLatestAddressFirst) {
    web.loads.clear();
    scriptNavigation("https://first.test/");
    scriptNavigation("https://second.test/");
    ASSERT_EQ(alerts.count(), 2u);
    ASSERT_TRUE(alerts.answerTop(0));
    ASSERT_EQ(web.loads.size(), 1u);
    EXPECT_EQ(web.loads[0].url, "https://second.test/");
    ASSERT_TRUE(alerts.answerTop(1));
    EXPECT_EQ(web.loads.size(), 1u);
    EXPECT_TRUE(navigation().guard().waitingAddresses().empty());
    EXPECT_TRUE(navigation().guard().dialogPopups().empty());
}

TEST_F(NavigationAlertRowsTest, RedirectDialogButtonsByVariant) {
    struct Case {
        bool popup;
        bool adBlocking;
        int button;
        // What the answer did.
        bool loaded, raised, settingsShown, urlTaken;
    };
    const Case cases[] = {
        {false, true, 0, true, false, false, true},
        {false, true, 1, false, false, false, true},
        {false, false, 2, false, false, true, false},
        {true, true, 2, false, true, false, false},
        {true, false, 2, false, true, false, false},
        {true, false, 3, false, false, true, false},
        {true, true, 1, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.popup) + std::to_string(c.adBlocking) + std::to_string(c.button));
        adBlocking(c.adBlocking);
        screen().loadInMainView("https://start.test/index.html", "");
        web.loads.clear();
        navigator.shown.clear();
        if (c.popup) {
            web.events().userInput();
            ASSERT_NE(openWindow("https://ads.test/pop"), nullptr);
        } else {
            scriptNavigation("https://ads.test/pop");
        }
        ASSERT_EQ(alerts.count(), 1u);
        EXPECT_EQ(alerts.top().title, c.popup ? "Popup detected" : "Redirect detected");
        ASSERT_TRUE(alerts.answerTop(c.button));
        EXPECT_EQ(web.loads.size(), c.loaded ? 1u : 0u);
        EXPECT_EQ(view.shownPopup != nullptr && view.shownPopup == screen().popups().view(), c.raised);
        EXPECT_EQ(navigator.shown == std::vector<Page>{Page::Settings}, c.settingsShown);
        EXPECT_EQ(navigation().guard().waitingAddresses().empty(), c.urlTaken);
        // An allowed or denied pop-up is dropped; otherwise it stays.
        if (c.popup) {
            EXPECT_EQ(screen().popups().view() == nullptr, c.urlTaken);
        }
        while (navigation().guard().takeAnsweredAddress()) {
        }
        screen().popups().close();
    }
}

TEST_F(NavigationAlertRowsTest, PopupWaitsHiddenUntilOpenedAsPopup) {
    orbelle::ui::WebView* made = openWindow("https://ads.test/pop");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made, screen().popups().view());
    EXPECT_EQ(view.heldPopup, made);
    EXPECT_EQ(view.shownPopup, nullptr);
    // The pop-up's own decisions run the same rules; what they allow waits.
    Answered answered = Answered::None;
    NavigationAction icon;
    icon.url = "https://ads.test/favicon.ico";
    popups.back()->events().navigationPolicy(icon, recording(answered));
    EXPECT_EQ(answered, Answered::Ignore);
    Answered load = Answered::None;
    popupLoad("https://ads.test/pop", load);
    EXPECT_EQ(load, Answered::None);
    ASSERT_TRUE(alerts.answerTop(2));
    EXPECT_EQ(view.shownPopup, made);
    EXPECT_EQ(view.heldPopup, nullptr);
    EXPECT_EQ(load, Answered::Use);
    // A second click's window replaces the first.
    web.events().userInput();
    openWindow("about:blank");
    EXPECT_EQ(popups.size(), 2u);
    EXPECT_EQ(screen().popups().view(), popups.back());
    EXPECT_EQ(toast.shown.size(), 1u);
}

// A click whose handler opens windows in a loop gets one question, whatever
// its answer, and the pop-up asked about loads nothing before it is
// allowed. The user's next press, on the page or on the pop-up shown, may
// be asked about again.
TEST_F(NavigationAlertRowsTest, OneGestureGetsOnePopupQuestion) {
    struct Case {
        const char* answer;
        int button;
        // What the asked pop-up's load got, and whether it shows.
        Answered load;
        bool shown;
    };
    const Case cases[] = {
        {"Allow", 0, Answered::Ignore, false},
        {"Deny", 1, Answered::Ignore, false},
        {"Open as Popup", 2, Answered::Use, true},
    };
    const auto popupQuestion = [](const orbelle::ui::Alert& alert) { return alert.title == "Popup detected"; };
    const auto loop = [this](int from, int to) {
        for (int i = from; i < to; ++i)
            EXPECT_EQ(openWindow("https://ads.test/pop?" + std::to_string(i)), nullptr) << i;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        web.events().userInput();
        const std::size_t asked = alertsShown(popupQuestion);
        orbelle::ui::WebView* made = openWindow("https://ads.test/pop?0");
        ASSERT_NE(made, nullptr);
        Answered load = Answered::None;
        popupLoad("https://ads.test/pop?0", load);
        loop(1, 20);
        EXPECT_EQ(load, Answered::None);
        ASSERT_EQ(alerts.count(), 1u);
        ASSERT_TRUE(alerts.answerTop(c.button));
        EXPECT_EQ(load, c.load);
        EXPECT_EQ(view.shownPopup == made, c.shown);
        // The same gesture's loop goes on after the answer.
        loop(20, 40);
        EXPECT_EQ(alerts.count(), 0u);
        EXPECT_EQ(alertsShown(popupQuestion), asked + 1);
        EXPECT_EQ(screen().popups().view() == made, c.shown);

        (c.shown ? popups.back() : &web)->events().userInput();
        EXPECT_NE(openWindow("https://ads.test/next"), nullptr);
        EXPECT_EQ(alertsShown(popupQuestion), asked + 2);
        ASSERT_TRUE(alerts.answerTop(1));
    }
}

TEST_F(NavigationAlertRowsTest, LoginAndVideoFamilyPopupsNeedNoAnswer) {
    struct Case {
        const char* field;
        const char* popup;
        // Shown at once, or loaded in the main view instead.
        bool shown;
    };
    const std::string family = "https://" + sites.popupFamilyMarkers[3] + "/e/1";
    const Case cases[] = {
        {"https://start.test/", "https://accounts.google.com/signin", true},
        {"https://start.test/", "https://www.facebook.com/v2/dialog/oauth", true},
        {"https://start.test/", "https://id.test/auth?provider=apple", true},
        {family.c_str(), "https://ads.test/x", true},
        {family.c_str(), family.c_str(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.popup);
        view.address = c.field;
        web.loads.clear();
        orbelle::ui::WebView* made = openWindow(c.popup);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(view.shownPopup == made, c.shown);
        EXPECT_EQ(web.loads.size(), c.shown ? 0u : 1u);
        // One loaded in the main view instead is not loaded twice.
        Answered load = Answered::None;
        popupLoad(c.popup, load);
        EXPECT_EQ(load, c.shown ? Answered::Use : Answered::None);
        screen().popups().close();
        EXPECT_EQ(load, c.shown ? Answered::Use : Answered::Ignore);
    }
    EXPECT_EQ(alerts.count(), 0u);
}

TEST_F(NavigationAlertRowsTest, StreamingNoticeAnswers) {
    for (bool installed : {true, false}) {
        SCOPED_TRACE(installed);
        handlers = installed ? std::set<std::string>{sites.streamingScheme} : std::set<std::string>{};
        opened.clear();
        const std::string streaming = sites.streamingWebAddresses.back();
        EXPECT_EQ(act(streaming + "/title/1"), Answered::Use);
        // Shown once until answered.
        act(streaming + "/title/2");
        ASSERT_EQ(alerts.count(), 1u);
        EXPECT_EQ(alerts.top().tag, 112);
        EXPECT_EQ(alerts.top().buttons[1], installed ? "Open Netflix" : "Download Netflix");
        EXPECT_TRUE(navigation().isShowingNetflix());
        ASSERT_TRUE(alerts.answerTop(1));
        EXPECT_FALSE(navigation().isShowingNetflix());
        EXPECT_EQ(opened, std::vector<std::string>{installed ? sites.streamingScheme + "://"
                                                             : sites.storeProductPage + sites.streamingStoreId});
    }
    act(sites.streamingWebAddresses.back() + "/");
    ASSERT_TRUE(alerts.answerTop(0));
    EXPECT_FALSE(navigation().isShowingNetflix());
}

TEST_F(NavigationAlertRowsTest, AppLinksOpenOnAClickOrSayTheProgramIsMissing) {
    EXPECT_EQ(act("mailto:a@b.test", NavigationType::Other), Answered::Ignore);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(alerts.count(), 0u);
    EXPECT_EQ(act("mailto:a@b.test", NavigationType::LinkClicked, true), Answered::Ignore);
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.top().title, "No Mail account");
    handlers = {"mailto", "whatsapp"};
    act("mailto:a@b.test", NavigationType::LinkClicked, true);
    act("whatsapp://send?text=x", NavigationType::LinkClicked, true);
    EXPECT_EQ(opened, (std::vector<std::string>{"mailto:a@b.test", "whatsapp://send?text=x"}));
    act("fb-messenger-public://x", NavigationType::LinkClicked, true);
    EXPECT_EQ(alerts.top().title, "Facebook Messenger is not installed");
}

TEST_F(NavigationAlertRowsTest, ProductSiteCommands) {
    const std::string commands = "http://" + sites.productSiteHost + "/app/";
    for (const char* page : {"bookmarks", "media", "settings", "about"})
        EXPECT_EQ(act(commands + page), Answered::Ignore);
    EXPECT_EQ(navigator.shown, (std::vector<Page>{Page::Bookmarks, Page::LocalMedia, Page::Settings, Page::About}));
    act(commands + "intro");
    act(commands + "email");
    act(commands + "cast");
    // A TV found: "cast" lets the user choose it.
    discover(player("uuid-tv", "Living room"));
    act(commands + "cast");
    act(commands + "rating");
    EXPECT_EQ(navigator.intros, 1);
    // The menu's feedback: its question before the support mail.
    EXPECT_EQ(alertsShown([](const auto& alert) {
                  return !alert.buttons.empty() && alert.buttons[0] == "Contact Support";
              }),
              1u);
    EXPECT_EQ(alertsShown([](const auto& alert) { return alert.title == "No Razu TV discovered"; }), 1u);
    EXPECT_EQ(alertsShown([](const auto& alert) { return alert.tag == orbelle::ui::CastMessages::kConnectSheet; }),
              1u);
    // "rating" opens the review page, as the menu's Rate does.
    EXPECT_EQ(opened, std::vector<std::string>{orbelle::app::product::NavigationSites{}.reviewAddress});
}

TEST_F(NavigationAlertRowsTest, MainFrameResponseTheBrowserCannotShowIsIgnored) {
    EXPECT_EQ(respond("https://start.test/file.bin", false), Answered::Ignore);
    EXPECT_EQ(alerts.count(), 0u);
}

} // namespace
