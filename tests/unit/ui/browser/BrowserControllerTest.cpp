// The browser screen's controller on a fake web view and a manual main
// queue: address rules, bars, loading, the application's states, and the
// cast session it shows.

#include "tests/support/BrowserScreenFixture.h"
#include "tests/support/FoundVideoOnTv.h"

#include "ui/browser/screen/ErrorPage.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

using namespace std::chrono_literals;
using orbelle::app::AppSettings;
using orbelle::app::Page;
using orbelle::ui::BarItem;
using orbelle::ui::BrowserController;
using orbelle::ui::NavigationBar;
namespace setting = orbelle::app::setting;
namespace notification = orbelle::app::notification;

namespace {

// The address the cases expect as home when no homepage setting is stored; the reload and error
// page cases also treat it as the current start page.
constexpr char kIndex[] = "https://site.test/app/index.html?e=1";
// The user agent a newly adopted pop-up is expected to carry while the desktop-agent setting is
// off.
constexpr char kAppAgent[] = "AppAgent/1.0";

// Adds to the shared screen parts a counter for each device-search hook, a low-power flag the
// setup reads, and helpers that put the screen and the cast session into known states.
class BrowserControllerTest : public screentest::BrowserScreenParts {
protected:
    // Each hook only counts or reads a member, so a case can check how often the screen moved the
    // search and can switch the low-power answer before the screen asks.
    BrowserControllerTest() {
        setup.lowPowerMode = [this] { return lowPower; };
        setup.startDeviceSearch = [this] { ++searchesStarted; };
        setup.resumeDeviceSearch = [this] { ++searchesResumed; };
        setup.closeDeviceSearch = [this] { ++searchesClosed; };
    }

    // Builds the screen and joins the found-videos helper to it without starting it. After
    // screen.reset() a second call builds a fresh screen over the same settings, which the intro
    // case relies on.
    BrowserController& make() {
        makeScreen();
        joinFoundVideos();
        return *screen;
    }
    // A started screen (the intro done, no start page loaded yet).
    BrowserController& started() {
        // One second is enough for the intro's delayed step to run; the loads are then emptied so
        // each case counts only the loads it causes itself.
        make().start();
        queue.advance(1s);
        web.loads.clear();
        return *screen;
    }
    // The screen's go reads the typed text from the view's address field, not from an argument, so
    // the text is placed there first.
    BrowserController& openWith(const std::string& typed) {
        view.address = typed;
        screen->go();
        return *screen;
    }
    // A fresh fake view each time; the screen's pop-up holder takes ownership when it is adopted.
    std::unique_ptr<orbelletest::FakeWebView> popup() { return std::make_unique<orbelletest::FakeWebView>(); }
    // A TV listed by the cast session, which the screen is attached to.
    std::shared_ptr<orbelletest::FakeRemotePlayer> listedTv() {
        // Attaching before the TV is discovered lets the screen's bars follow the session's device
        // list.
        screen->castLink().attach(&session);
        auto tv = player("uuid-tv", "Living room");
        session.deviceDiscovered(tv);
        return tv;
    }
    // The page's video on a TV picked in the cast session: its row marked,
    // both retries used, a seek under way; and what the page reported.
    void dirtyVideoState() {
        // Only the first call picks a TV, so calling this again within one case reuses the same
        // selection instead of listing a second TV.
        if (!session.state().selectedPlayer) {
            // Picked, and connecting while the TV does not answer yet.
            listedTv()->holding("removeStatusListener");
            // Picks the last listed device, which is the TV listedTv has just discovered.
            session.selectDevice(session.state().devices.size() - 1);
        }
        // The page reports the video first and then its referer; both must be in found() before
        // the cast can carry the referer checked below.
        joinFoundVideos().handleMessage("playVideo", orbelle::ui::ScriptValue::text("http://v.test/a.mp4"));
        foundVideos->handleMessage("playReferer", orbelle::ui::ScriptValue::text("http://v.test/"));
        ASSERT_TRUE(foundVideos->found().playerUrl && foundVideos->found().videoRefererUrl);
        // Kept so a case can later ask whether the cast record still marks this video.
        castVideo = foundVideos->found().videos->front();
        ASSERT_EQ(castVideo.referer, "http://v.test/");
        // Cast, two Answered events, a second cast and HandedOver together leave both retry rungs
        // set, which the last assertion checks as the "both retries used" state.
        session.castFoundVideo(castVideo);
        session.recordEvent({orbelle::app::CastRecord::Event::Kind::Answered});
        session.recordEvent({orbelle::app::CastRecord::Event::Kind::Answered});
        session.castFoundVideo(castVideo);
        session.recordEvent({orbelle::app::CastRecord::Event::Kind::HandedOver});
        // With the connection still pending, a seek to 5 seconds leaves an update waiting in the
        // session's state.
        ASSERT_TRUE(session.seekTo(5, {}));
        ASSERT_TRUE(session.retryRung() == (orbelle::app::HandoffRung{true, true}) && session.state().pendingUpdate);
    }
    // The page's video dirtyVideoState cast.
    orbelle::app::FoundVideo castVideo;
    static orbelle::app::FoundVideo pageVideo() {
        orbelle::app::FoundVideo video;
        video.address = "http://v.test/a.mp4";
        video.referer = "http://v.test/";
        return video;
    }
    // True only when every piece dirtyVideoState set is gone: no cast record, no pending update,
    // no player or referer address, and either no video list or a first video without its referer.
    // The found videos themselves may stay.
    bool videoStateReset() const {
        const auto& found = foundVideos->found();
        const auto& onTv = session.state();
        const bool refererGone = !found.videos || found.videos->front().referer.empty();
        return !onTv.record && !onTv.pendingUpdate && !found.playerUrl && !found.videoRefererUrl && refererGone;
    }

    // Read by the setup's lowPowerMode hook on each call, so a case may change it after the screen
    // is built.
    bool lowPower = false;
    // Bumped by the three search hooks installed in the constructor.
    int searchesStarted = 0, searchesResumed = 0, searchesClosed = 0;
};

TEST_F(BrowserControllerTest, SetUpSearchesAndLoadsTheStartPageOnlyAfterTheIntro) {
    // The device search starts at once, but the start page waits for the intro.
    make().start();
    EXPECT_EQ(searchesStarted, 1);
    EXPECT_TRUE(web.loads.empty());
    // 300ms is enough for the intro to be presented, and presenting it records the done flag.
    queue.advance(300ms);
    EXPECT_EQ(navigator.intros, 1);
    // Presented once: the next start goes home instead.
    EXPECT_TRUE(settings.boolValue(setting::kShowIntroDone));

    // A second screen over the same settings finds the intro done, loads home immediately and
    // shows no intro again.
    screen.reset();
    make().start();
    ASSERT_EQ(web.loads.size(), 1u);
    EXPECT_EQ(web.loads[0].url, kIndex);
    queue.advance(300ms);
    EXPECT_EQ(navigator.intros, 1);
}

TEST_F(BrowserControllerTest, GoLoadsTheTypedAddressAndForgetsThePageVideo) {
    // Marking the intro done keeps the intro from taking part in this case.
    settings.setBool(setting::kShowIntroDone, true);
    started();
    dirtyVideoState();
    openWith("  example.test/a\n");
    ASSERT_EQ(web.loads.size(), 1u);
    EXPECT_EQ(web.loads[0].url, "http://example.test/a");
    // A typed address is loaded without a referer.
    EXPECT_EQ(web.loads[0].referer, "");
    EXPECT_EQ(view.address, "http://example.test/a");
    EXPECT_EQ(screen->originalUrl(), "http://example.test/a");
    EXPECT_FALSE(view.addressFocused);
    EXPECT_TRUE(videoStateReset());
    // The found videos go with the next page's start, not with the request.
    EXPECT_TRUE(foundVideos->found().videos);
}

TEST_F(BrowserControllerTest, TextThatFormsNoAddressLoadsNothing) {
    started();
    // A page is loaded first so the check below shows the field and original address being
    // emptied, not merely left unchanged.
    screen->loadInMainView("http://before.test/", "");
    web.loads.clear();
    // The "<" in the host keeps the text from forming an address, so nothing loads.
    openWith("http://a<b.test");
    EXPECT_TRUE(web.loads.empty());
    EXPECT_EQ(view.address, "");
    EXPECT_EQ(screen->originalUrl(), "");
}

TEST_F(BrowserControllerTest, GoHomeUsesTheSettingThroughTheSameRules) {
    started();
    // With no homepage setting the first call loads the start page kIndex.
    screen->goHome();
    settings.setText(setting::kHomepage, "home.test/start");
    screen->goHome();
    ASSERT_EQ(web.loads.size(), 2u);
    EXPECT_EQ(web.loads[0].url, kIndex);
    EXPECT_EQ(web.loads[1].url, "http://home.test/start");
}

TEST_F(BrowserControllerTest, PopUpClosedByGoAndBackButNotByGoWithReferer) {
    started();
    auto made = popup();
    auto* pop = made.get();
    // Adopting with the default shown flag puts the pop-up on screen and enables back even though
    // the main view has no history.
    screen->popups().adopt(std::move(made));
    EXPECT_EQ(view.shownPopup, pop);
    EXPECT_TRUE(view.bar.backEnabled);

    view.address = "frame.test/x";
    // The frame address is loaded in the main view with the given referer while the pop-up stays
    // shown.
    screen->goWithReferer("http://page.test/");
    EXPECT_EQ(view.shownPopup, pop);
    ASSERT_EQ(web.loads.size(), 1u);
    EXPECT_EQ(web.loads[0].referer, "http://page.test/");

    // Back with a pop-up only closes it: the selection state stays.
    dirtyVideoState();
    // Back with a pop-up open only closes it: the main view does not go back and the cast record
    // still marks the video.
    screen->goBack();
    EXPECT_EQ(view.shownPopup, nullptr);
    EXPECT_EQ(screen->popups().view(), nullptr);
    EXPECT_EQ(web.backs, 0);
    EXPECT_TRUE(orbelle::app::CastRecord::marks(session.state().record, castVideo));
    EXPECT_FALSE(view.bar.backEnabled);

    // Forward with a pop-up closes it and also resets.
    screen->popups().adopt(popup());
    // Unlike back, forward also resets the video state, though the main view still does not go
    // forward.
    screen->goForward();
    EXPECT_EQ(screen->popups().view(), nullptr);
    EXPECT_EQ(web.forwards, 0);
    EXPECT_TRUE(videoStateReset());

    screen->popups().adopt(popup());
    // Going to a typed address closes the pop-up as well; three removals in all, one each for
    // back, forward and go.
    openWith("next.test");
    EXPECT_EQ(screen->popups().view(), nullptr);
    EXPECT_EQ(view.popupsRemoved, 3);
}

// A hidden pop-up loads nothing: the navigation its page allows waits until
// it shows, and is refused whichever way the pop-up goes unseen.
TEST_F(BrowserControllerTest, HiddenPopUpLoadsOnlyOnceShown) {
    // None means the policy decision has not been answered yet.
    enum class Answered { None, Use, Ignore };
    struct Case {
        const char* what;
        std::function<void(orbelletest::FakeWebView& pop)> then;
        Answered load;
    };
    const Case cases[] = {
        {"shown", [this](orbelletest::FakeWebView&) { screen->popups().raise(); }, Answered::Use},
        {"dropped unseen", [this](orbelletest::FakeWebView&) { screen->popups().dropHidden(); }, Answered::Ignore},
        {"replaced by the next one", [this](orbelletest::FakeWebView&) { screen->popups().adopt(popup(), false); },
         Answered::Ignore},
        {"closed by its page",
         [this](orbelletest::FakeWebView& pop) {
             pop.events().closed();
             // Closing by the page is handled through the main queue, so the queue is run before
             // the answer is checked.
             queue.advance(0s);
         },
         Answered::Ignore},
        {"closed by going back", [this](orbelletest::FakeWebView&) { screen->goBack(); }, Answered::Ignore},
        // Last: the screen goes.
        {"gone with the screen", [this](orbelletest::FakeWebView&) { screen.reset(); }, Answered::Ignore},
    };
    started();
    // The cases share one started screen; the last one destroys it, so it must stay last in the
    // table.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto made = popup();
        auto* pop = made.get();
        // False adopts the pop-up hidden.
        screen->popups().adopt(std::move(made), false);
        Answered load = Answered::None;
        orbelle::ui::NavigationAction action;
        action.url = "http://ads.test/pop";
        // The screen must have installed a navigation policy handler on the adopted pop-up for the
        // check to mean anything.
        ASSERT_TRUE(pop->events().navigationPolicy);
        // The decision records Use as Use and any other answer as Ignore.
        pop->events().navigationPolicy(action, orbelle::ui::PolicyDecision([&load](auto answer) {
                                           load = answer == orbelle::ui::PolicyDecision::Answer::Use
                                                      ? Answered::Use
                                                      : Answered::Ignore;
                                       }));
        // While the pop-up is hidden the decision is held back.
        EXPECT_EQ(load, Answered::None);
        c.then(*pop);
        EXPECT_EQ(load, c.load);
        // Skipped after the last case, where the screen is gone.
        if (screen)
            screen->popups().close();
        // Runs any queued work the close left behind before the next case adopts a new pop-up.
        queue.advance(0s);
    }
}

// The engine keeps the web process of a view that goes: a pop-up's own
// one (no opener, another site than the page) is ended with it.
TEST_F(BrowserControllerTest, PopUpThatGoesEndsItsOwnWebProcessOnly) {
    struct Case {
        const char* what;
        std::string popupUrl;
        bool shown;
        bool askedForOpener;  // only on another site
        std::optional<std::string> hasOpener;  // the answer; none when the question failed
        int processEnds;
        // The main view's address, used to decide whether the pop-up is on another site.
        std::string mainUrl = "http://page.test/";
    };
    // Numeric hosts that differ count as different sites, while www and other subdomains of
    // page.test count as the page's own site; an empty pop-up address is never asked about.
    const Case cases[] = {
        {"shown, another site, no opener", "http://ads.test/pop", true, true, "false", 1},
        {"hidden and denied, another site, no opener", "http://ads.test/pop", false, true, "false", 1},
        {"another site with an opener", "http://ads.test/pop", true, true, "true", 0},
        {"another site, the question failed", "http://ads.test/pop", true, true, std::nullopt, 0},
        {"numeric addresses", "http://127.0.0.1/pop", true, true, "false", 1, "http://10.77.0.1/"},
        {"the page's own site", "http://www.page.test/pop", true, false, std::nullopt, 0},
        {"a long name on the page's site", "http://verylongname.page.test/pop", true, false, std::nullopt, 0},
        {"the page's own numeric address", "http://10.77.0.1/pop", true, false, std::nullopt, 0, "http://10.77.0.1/"},
        {"no address yet", "", false, false, std::nullopt, 0},
    };
    started();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set per case because the site comparison reads the main view's current address.
        web.address = c.mainUrl;
        auto made = popup();
        auto* pop = made.get();
        pop->address = c.popupUrl;
        screen->popups().adopt(std::move(made), c.shown);
        if (c.shown)
            screen->popups().close();
        else
            screen->popups().dropHidden();
        EXPECT_EQ(screen->popups().view(), nullptr);
        // Each pop-up is stopped exactly once, whether it was closed shown or dropped hidden.
        EXPECT_EQ(pop->stops, 1);
        // Without the opener question no completion is pending, so nothing can end the process.
        if (!c.askedForOpener) {
            EXPECT_TRUE(pop->completions.empty());
            queue.advance(0s);
            continue;
        }
        ASSERT_EQ(pop->completions.size(), 1u);
        // The completion holds the view until it has answered.
        const auto answer = std::move(pop->completions.front());
        pop->completions.clear();
        // A failed question passes false with "ReferenceError" as its text; only a successful
        // "false" answer ends the pop-up's process.
        answer({c.hasOpener.has_value(), c.hasOpener.value_or("ReferenceError")});
        EXPECT_EQ(pop->processEnds, c.processEnds);
    }
}

// A page that closes itself may no longer answer: the answer it gave when
// it loaded decides.
TEST_F(BrowserControllerTest, PopUpAskedWhenItLoadedIsNotAskedAgain) {
    started();
    for (const char* hasOpener : {"false", "true"}) {
        SCOPED_TRACE(hasOpener);
        web.address = "http://page.test/";
        auto made = popup();
        auto* pop = made.get();
        pop->address = "http://ads.test/pop";
        screen->popups().adopt(std::move(made), true);
        // Finishing the load is what sends the opener question here.
        pop->events().loadFinished();
        ASSERT_EQ(pop->completions.size(), 1u);
        // The answer is stored on load, so closing later asks nothing new.
        pop->completions.front()({true, hasOpener});
        pop->completions.clear();
        screen->popups().close();
        EXPECT_EQ(screen->popups().view(), nullptr);
        EXPECT_TRUE(pop->completions.empty());
        // Only the stored "false" answer ends the process.
        EXPECT_EQ(pop->processEnds, std::string(hasOpener) == "false" ? 1 : 0);
        queue.advance(0s);
    }
}

TEST_F(BrowserControllerTest, BackAndForwardResetAndLayOutASecondLater) {
    started();
    dirtyVideoState();
    screen->goBack();
    // Unlike with a pop-up open, back here reaches the main view.
    EXPECT_EQ(web.backs, 1);
    EXPECT_TRUE(videoStateReset());
    // The relayout is put on the queue one second later, so none has run yet.
    EXPECT_EQ(web.relayouts, 0);
    queue.advance(1s);
    EXPECT_EQ(web.relayouts, 1);
    dirtyVideoState();
    screen->goForward();
    EXPECT_EQ(web.forwards, 1);
    EXPECT_TRUE(videoStateReset());
    queue.advance(1s);
    EXPECT_EQ(web.relayouts, 2);
    // A screen that went meanwhile is not laid out.
    screen->goBack();
    // The screen is destroyed before the second passes; the queued relayout must then do nothing.
    screen.reset();
    queue.advance(1s);
    EXPECT_EQ(web.relayouts, 2);
}

TEST_F(BrowserControllerTest, LoadingTransitionStopAndReload) {
    started();
    view.address = "http://page.test/";
    screen->toggleToolbar();
    dirtyVideoState();
    // Starting to load drops what the page found and switches the bar's last item to Stop.
    web.events().loadingChanged(true);
    EXPECT_FALSE(foundVideos->found().videos);
    EXPECT_TRUE(screen->isLoading());
    // (The TV the video state picked is listed.)
    EXPECT_EQ(view.bar.right, (std::vector<BarItem>{BarItem::Cast, BarItem::Stop}));
    // Still loading: what the page found meanwhile stays.
    pageLists({"http://v.test/b.mp4"});
    // A second start while already loading keeps the videos the page listed in between.
    web.events().loadingChanged(true);
    EXPECT_TRUE(foundVideos->found().videos);
    web.events().progressChanged(0.5);
    EXPECT_EQ(view.progress, 0.5);
    EXPECT_TRUE(view.animated);

    // Stop ends the progress at 1.0, stops the animation and turns Stop back into Reload.
    screen->stop();
    EXPECT_EQ(web.stops, 1);
    EXPECT_EQ(view.progress, 1.0);
    EXPECT_FALSE(view.animated);
    EXPECT_FALSE(screen->isLoading());
    EXPECT_EQ(view.bar.right, (std::vector<BarItem>{BarItem::Cast, BarItem::Reload}));

    settings.setBool(setting::kFakeUserAgent, true);
    dirtyVideoState();
    view.addressFocused = true;
    // With the setting on, reload first applies the desktop agent, resets the video state and
    // takes focus from the address field.
    screen->reload();
    EXPECT_EQ(web.reloads, 1);
    EXPECT_EQ(web.agents.back(), BrowserController::kDesktopUserAgent);
    EXPECT_TRUE(videoStateReset());
    EXPECT_FALSE(view.addressFocused);
}

TEST_F(BrowserControllerTest, UserAgentFollowsTheSettingInBothViews) {
    started();
    auto made = popup();
    auto* pop = made.get();
    screen->popups().adopt(std::move(made));
    // A pop-up gets the app's own agent while the setting is off.
    EXPECT_EQ(pop->agents.back(), kAppAgent);
    settings.setBool(setting::kFakeUserAgent, true);
    view.address = "frame.test";
    // An empty referer still loads the frame address, and the agent is applied to both the main
    // view and the open pop-up.
    screen->goWithReferer("");
    EXPECT_EQ(web.agents.back(), BrowserController::kDesktopUserAgent);
    EXPECT_EQ(pop->agents.back(), BrowserController::kDesktopUserAgent);
}

TEST_F(BrowserControllerTest, ReloadWebViewRefreshesOnlyTheStartPage) {
    struct Case {
        const char* uri;
        const char* field;
        const char* title;
        const char* loads; // none when nothing loads
    };
    // Only a start page that is not already the current one is replaced by kIndex: an empty page
    // goes home, another site is left alone, and an older query, plain http or the error page
    // title all reload kIndex.
    const Case cases[] = {
        {"", "", "", kIndex},                                                        // no page yet: home
        {"http://other.test/", "http://other.test/", "Other", nullptr},              // not a start page
        {"https://site.test/app/index.html?e=0", "https://site.test/app/index.html?e=0", "Old", kIndex},
        {"http://site.test/app/index.html", "http://site.test/app/index.html", "Old", kIndex},
        {"https://site.test/app/index.html?e=0", "https://site.test/app/index.html?e=0",
         orbelle::ui::ErrorPage::kTitle, kIndex},
        {kIndex, kIndex, "Start", nullptr},                                          // already current
    };
    started();
    for (const Case& c : cases) {
        web.loads.clear();
        web.address = c.uri;
        web.pageTitle = c.title;
        view.address = c.field;
        // The notification is handled synchronously, so its loads are checked right after the
        // post.
        notifications.post(BrowserController::kReloadWebViewNotification);
        if (c.loads) {
            ASSERT_EQ(web.loads.size(), 1u) << c.uri;
            EXPECT_EQ(web.loads[0].url, c.loads);
        } else {
            EXPECT_TRUE(web.loads.empty()) << c.uri;
        }
    }
}

TEST_F(BrowserControllerTest, ReloadWebsiteSwitchesTheVideoSiteToItsMobilePage) {
    started();
    web.address = "https://www.video.test/watch?app=desktop&v=1";
    view.address = web.address;
    // A desktop address on the video site is loaded anew with app=mobile instead of reloaded.
    notifications.post(notification::kReloadWebsite);
    EXPECT_EQ(web.reloads, 0);
    ASSERT_EQ(web.loads.size(), 1u);
    EXPECT_EQ(web.loads[0].url, "https://www.video.test/watch?app=mobile&v=1");

    settings.setBool(setting::kFakeUserAgent, true);
    // With the desktop agent setting on, the same page is only reloaded with the desktop agent.
    notifications.post(notification::kReloadWebsite);
    EXPECT_EQ(web.reloads, 1);
    EXPECT_EQ(web.agents.back(), BrowserController::kDesktopUserAgent);

    settings.setBool(setting::kFakeUserAgent, false);
    // On the m. host the rewrite does not apply even with app=desktop, so it is a plain reload.
    web.address = "https://m.video.test/watch?app=desktop";
    notifications.post(notification::kReloadWebsite);
    EXPECT_EQ(web.reloads, 2);
}

TEST_F(BrowserControllerTest, HandedOverAddressOpensASecondAfterBecomingActive) {
    started();
    const std::pair<const char*, bool> cases[] = {
        {"http://extern.test/a", true},
        {"ftp://extern.test/a", false},
        {"", false},
    };
    // Each case stores an address and posts becoming active; only the http one opens, one second
    // later.
    for (auto [stored, opens] : cases) {
        web.loads.clear();
        settings.setExternUrl(stored);
        notifications.post(notification::kDidBecomeActive);
        // Nothing opens at the moment the app becomes active.
        EXPECT_TRUE(web.loads.empty());
        queue.advance(1s);
        EXPECT_EQ(web.loads.size(), opens ? 1u : 0u) << stored;
        // Opened addresses are cleared; others are left as they are.
        EXPECT_EQ(settings.externUrl(), opens ? "" : stored);
    }
}

TEST_F(BrowserControllerTest, BarsFollowTheFieldEditingLoadingAndDevices) {
    struct Case {
        const char* field;
        bool editing;
        bool loading;
        bool devices;
        bool bottomHidden;
        NavigationBar bar;
    };
    // The left items shown whenever the address field is the title.
    const std::vector<BarItem> browsing{BarItem::Menu, BarItem::Back, BarItem::Forward, BarItem::Home,
                                        BarItem::Bookmarks};
    using Title = NavigationBar::Title;
    // The start page or an empty field while not editing gives the logo, hides the bottom bar and
    // shows only Menu and the cast item; editing or any other page gives the address field with
    // Reload or Stop. Cast or CastNone follows whether a TV is listed.
    const Case cases[] = {
        {kIndex, false, false, false, true, {Title::Logo, true, {BarItem::Menu}, {BarItem::CastNone}}},
        {kIndex, false, true, true, true, {Title::Logo, true, {BarItem::Menu}, {BarItem::Cast}}},
        {"", false, false, false, true, {Title::Logo, true, {BarItem::Menu}, {BarItem::CastNone}}},
        {"", true, false, false, false,
         {Title::AddressField, true, browsing, {BarItem::CastNone, BarItem::Reload}}},
        {"http://a.test/", false, true, false, false,
         {Title::AddressField, true, browsing, {BarItem::CastNone, BarItem::Stop}}},
        {"http://a.test/", false, false, true, false,
         {Title::AddressField, true, browsing, {BarItem::Cast, BarItem::Reload}}},
    };
    started();
    const auto tv = listedTv();
    for (const Case& c : cases) {
        if (c.editing)
            screen->search();
        else
            screen->textFieldDidEndEditing();
        web.events().loadingChanged(c.loading);
        view.address = c.field;
        // Discovered only when not yet listed, so the same TV never appears twice.
        if (c.devices && session.state().devices.empty())
            session.deviceDiscovered(tv);
        if (!c.devices)
            session.deviceLost(tv);
        // Both calls are made so the bars are laid out from the state set just above.
        screen->toggleToolbar();
        screen->updateToolbarItems();
        EXPECT_EQ(view.bottomHidden, c.bottomHidden) << c.field;
        EXPECT_EQ(view.bar, c.bar) << c.field << " loading " << c.loading;
    }
    view.landscape = true;
    // Landscape gives the slider a width of 700 and portrait 500.
    screen->updateToolbarItems();
    EXPECT_EQ(view.sliderWidth, 700);
    view.landscape = false;
    screen->orientationChanged();
    EXPECT_EQ(view.sliderWidth, 500);
    // The same shape again lays nothing out anew.
    view.sliderWidth = 0;
    screen->orientationChanged();
    EXPECT_EQ(view.sliderWidth, 0);
}

TEST_F(BrowserControllerTest, EditingTheAddress) {
    started();
    web.address = "http://page.test/";
    view.address = "typed";
    screen->textFieldDidBeginEditing();
    EXPECT_TRUE(screen->isEditingAddress());
    // Selecting all the text is queued rather than done at once, so it counts only after the queue
    // runs.
    queue.runPending();
    EXPECT_EQ(view.selectAlls, 1);
    // Leaving the field puts the page's address back.
    screen->textFieldDidEndEditing();
    EXPECT_FALSE(screen->isEditingAddress());
    EXPECT_EQ(view.address, "http://page.test/");
    // The return key loads and keeps the loaded address.
    view.address = "next.test";
    screen->textFieldShouldReturn();
    screen->textFieldDidEndEditing();
    EXPECT_EQ(view.address, "http://next.test");
    // The return is forgotten: leaving the field again puts the page's address back.
    view.address = "typed again";
    // The return counts for one end of editing only, so the next end restores the page's address.
    screen->textFieldDidEndEditing();
    EXPECT_EQ(view.address, "http://page.test/");
    view.address = "half typed";
    // Cancel also drops the typed text.
    screen->cancel();
    EXPECT_EQ(view.address, "http://page.test/");
}

TEST_F(BrowserControllerTest, LoadFailureShowsTheErrorPageForNetworkFailuresOnly) {
    started();
    struct Case {
        const char* domain;
        int code;
        const char* failingUrl;
        const char* base; // none: no error page
    };
    // Only g-io-error-quark 39, WebKitNetworkError 399 and WebKitPolicyError 104 give an error
    // page. Its base is the failing address or, when that is empty, the field's address.
    const Case cases[] = {
        {"g-io-error-quark", 39, "http://127.0.0.1:9/", "http://127.0.0.1:9/"},
        {"WebKitNetworkError", 399, "", "http://field.test/"},
        {"WebKitPolicyError", 104, "http://blocked.test/", "http://blocked.test/"},
        {"WebKitPolicyError", 102, "http://a.test/", nullptr},
        {"WebKitNetworkError", 302, "http://a.test/", nullptr},
        {"WebKitPluginError", 204, "http://a.test/", nullptr},
    };
    for (const Case& c : cases) {
        // Emptied for each case so one case's error page is not counted in the next.
        web.alternatePages.clear();
        view.address = "http://field.test/";
        // Each case starts a load so the failure can be seen to end it.
        web.events().loadingChanged(true);
        view.progress = 0.3;
        // Domain, code, message and failing address, in that order.
        const orbelle::ui::LoadError error{c.domain, c.code, "Error resolving \u201chost\u201d", c.failingUrl};
        web.events().loadFailed(error);
        // Any failure ends the progress and the loading state, whether or not an error page
        // follows.
        EXPECT_EQ(view.progress, 1.0);
        EXPECT_FALSE(view.animated);
        EXPECT_FALSE(screen->isLoading());
        if (!c.base) {
            EXPECT_TRUE(web.alternatePages.empty()) << c.domain << " " << c.code;
            continue;
        }
        ASSERT_EQ(web.alternatePages.size(), 1u) << c.domain << " " << c.code;
        EXPECT_EQ(web.alternatePages[0].second, c.base);
        // The page is built from the error, the start page and two default homepages from the
        // setup.
        EXPECT_EQ(web.alternatePages[0].first,
                  orbelle::ui::ErrorPage::html(error, kIndex, setup.defaultHomepage(2), setup.defaultHomepage(1)));
    }
    // The pop-up gets its own error page.
    auto made = popup();
    auto* pop = made.get();
    screen->popups().adopt(std::move(made));
    web.alternatePages.clear();
    // A pop-up's failure is shown in the pop-up, not in the main view.
    pop->events().loadFailed({"g-io-error-quark", 39, "refused", "http://pop.test/"});
    EXPECT_TRUE(web.alternatePages.empty());
    ASSERT_EQ(pop->alternatePages.size(), 1u);
}

TEST_F(BrowserControllerTest, FinishedNavigationOnTheVideoSiteSetsItsPreferences) {
    started();
    const std::tuple<const char*, bool, std::size_t> cases[] = {
        {"https://www.video.test/watch", false, 1},
        {"https://m.video.test/", true, 2},
        {"https://video.test.other.test/", true, 0},
        {"", true, 0},
    };
    for (auto [uri, adblocker, scripts] : cases) {
        web.calls.clear();
        web.address = uri;
        settings.setBool(setting::kAdblocker, adblocker);
        web.events().loadFinished();
        // A finished load records the view's address as the original address, even when it is
        // empty.
        EXPECT_EQ(screen->originalUrl(), uri);
        ASSERT_EQ(web.calls.size(), scripts) << uri;
        if (scripts > 0) {
            // The first script sent to the video site contains JSON.stringify.
            EXPECT_NE(web.calls[0].body.find("JSON.stringify"), std::string::npos);
        }
        if (scripts > 1) {
            // The second script is sent only when the adblocker setting is on.
            EXPECT_EQ(web.calls[1].body, "myYtAdblockerEnabled=true;");
        }
    }
}

TEST_F(BrowserControllerTest, AddressChangesUpdateTheFieldAndTheSkipAdReload) {
    started();
    int changes = 0;
    screen->setAddressChanged([&] { ++changes; });
    web.address = "http://moved.test/";
    // A changed address is copied into the field and reported to the callback once.
    web.events().uriChanged();
    EXPECT_EQ(view.address, "http://moved.test/");
    EXPECT_EQ(changes, 1);
    // Clearing the callback leaves no reference to the local counter once the case ends.
    screen->setAddressChanged({});
}

TEST_F(BrowserControllerTest, FramesOpenWithThePageAsReferer) {
    started();
    // With no frames found there is nothing to open and no list is shown.
    screen->openFrameList();
    EXPECT_EQ(alerts.count(), 0u);
    view.address = "http://page.test/";
    // A single frame opens at once, with the field's address as referer.
    foundVideos->handleMessage("iframes", orbelle::ui::ScriptValue::array({"http://frame.test/embed/one"}));
    screen->openFrameList();
    ASSERT_EQ(web.loads.size(), 1u);
    EXPECT_EQ(web.loads[0].url, "http://frame.test/embed/one");
    EXPECT_EQ(web.loads[0].referer, "http://page.test/");

    view.address = "http://page.test/";
    foundVideos->handleMessage(
        "iframes", orbelle::ui::ScriptValue::array({"http://frame.test/embed/one", "http://frame.test/embed/two"}));
    screen->openFrameList();
    // Two frames bring up a list with Cancel first and one button per frame.
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.top().tag, 105);
    EXPECT_EQ(alerts.top().buttons,
              (std::vector<std::string>{"Cancel", "http://frame.test/embed/one", "http://frame.test/embed/two"}));
    // Button 2 is the second frame.
    ASSERT_TRUE(alerts.answerTop(2));
    ASSERT_EQ(web.loads.size(), 2u);
    EXPECT_EQ(web.loads[1].url, "http://frame.test/embed/two");
    EXPECT_EQ(web.loads[1].referer, "http://page.test/");
    screen->openFrameList();
    // Button 0 is Cancel and loads nothing.
    ASSERT_TRUE(alerts.answerTop(0));
    EXPECT_EQ(web.loads.size(), 2u);
}

TEST_F(BrowserControllerTest, BecomingActiveWarnsOfTheDesktopAgentOrLowPowerOnce) {
    started();
    settings.setBool(setting::kFakeUserAgent, true);
    lowPower = true;
    // Another screen on top: no alert.
    navigator.topPage = Page::Settings;
    notifications.post(notification::kDidBecomeActive);
    EXPECT_EQ(alerts.count(), 0u);
    navigator.topPage = Page::Browser;
    notifications.post(notification::kDidBecomeActive);
    // Two posts still give one alert, and with both conditions on, the desktop agent warning comes
    // first.
    notifications.post(notification::kDidBecomeActive);
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.top().tag, 116);
    EXPECT_EQ(alerts.top().title, "Action required");
    EXPECT_EQ(alerts.top().buttons, (std::vector<std::string>{"OK", "Open Settings"}));
    // Open Settings shows the Settings page through the navigator.
    ASSERT_TRUE(alerts.answerTop(1));
    EXPECT_EQ(navigator.shown, std::vector<Page>{Page::Settings});

    // Back to the browser.
    navigator.topPage = Page::Browser;
    settings.setBool(setting::kFakeUserAgent, false);
    // With the desktop agent off, only low power is left to warn about.
    notifications.post(notification::kDidBecomeActive);
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.top().title, "Low Power Mode");
    // The desktop wording: no phone settings page is named.
    EXPECT_NE(alerts.top().message.find("power-saver"), std::string::npos) << alerts.top().message;
    EXPECT_EQ(alerts.top().buttons, std::vector<std::string>{"OK"});
    ASSERT_TRUE(alerts.answerTop(0));
    // Answering OK shows no further page.
    EXPECT_EQ(navigator.shown.size(), 1u);
}

TEST_F(BrowserControllerTest, ForegroundAndBackgroundMoveTheDeviceSearch) {
    started();
    // Going to the background closes the device search and leaves the cast item empty.
    screen->didEnterBackground();
    EXPECT_EQ(searchesClosed, 1);
    EXPECT_EQ(view.bar.right.front(), BarItem::CastNone);
    web.address = "";
    // Coming back resumes the search and, with no page shown, loads home.
    notifications.post(notification::kWillEnterForeground);
    EXPECT_EQ(searchesResumed, 1);
    ASSERT_EQ(web.loads.size(), 1u); // no page: home
    EXPECT_EQ(web.loads[0].url, kIndex);
}

TEST_F(BrowserControllerTest, FullScreenSheetOnlyWhileStillFullScreenWithFoundVideos) {
    started();
    // Nothing has been found yet, so no sheet appears even after five seconds.
    web.events().fullScreenChanged(true);
    queue.advance(5s);
    EXPECT_EQ(alerts.count(), 0u); // nothing found
    pageLists({"http://v.test/a.mp4"});
    web.events().fullScreenChanged(true);
    // Leaving full screen before five seconds cancels the sheet.
    web.events().fullScreenChanged(false);
    queue.advance(5s);
    EXPECT_EQ(alerts.count(), 0u);
    web.events().fullScreenChanged(true);
    // The sheet waits five seconds from the latest entry into full screen, so it is still absent
    // at four.
    queue.advance(4s);
    EXPECT_EQ(alerts.count(), 0u);
    queue.advance(1s);
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.top().tag, 3);
    EXPECT_EQ(alerts.top().buttons, (std::vector<std::string>{"Cast now", "Skip Video-Ad", "Cancel"}));
}

TEST_F(BrowserControllerTest, MenuAndBookmarksGoThroughTheNavigator) {
    started();
    // The menu toggles through the navigator, and bookmarks are shown as a page.
    screen->toggleMenu();
    screen->openBookmarks();
    EXPECT_EQ(navigator.toggles, 1);
    EXPECT_EQ(navigator.shown, std::vector<Page>{Page::Bookmarks});
}

} // namespace

// Once the cast session is attached, the screen's bars, resets, background
// and media question are the session's, and the search moves only once.
TEST_F(BrowserControllerTest, AnAttachedCastSessionHoldsTheConnectionTheScreenShows) {
    // Unlike the cases above, this one attaches the session by hand and drives it to a connected
    // state.
    started();
    screen->castLink().attach(&session);
    auto tv = player("uuid-tv", "Living room");
    // The TV is set to report playing and a title before it is discovered.
    tv->setStatus(tideplay::MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD));
    tv->setMediaInfo(tideplay::MediaPlayerInfo("", "{\"title\":\"A film\"}", ""));
    // Completes the TV's pending calls and runs the queue after each batch, repeating until no
    // call is left, so calls made from a response are answered too.
    auto settle = [&] {
        while (tv->completeAll() > 0)
            queue.runPending();
    };

    session.deviceDiscovered(tv);
    screen->updateButtonStates();
    EXPECT_EQ(view.bar.right.front(), BarItem::Cast);

    session.selectDevice(0);
    settle();
    // Two seconds lets the connection's delayed steps run, and the settle after it answers the
    // calls they make.
    queue.advance(2s);
    settle();
    ASSERT_TRUE(session.state().isConnected);
    // The splash picture is no media; a film that plays is.
    EXPECT_FALSE(screen->mayHaveMediaLoaded());
    // The page's video is put on the TV and a playing status pushed, after which the screen counts
    // media as loaded.
    orbelletest::foundVideoOnTv(session, pageVideo());
    tv->push(tideplay::MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD), 1000);
    queue.runPending();
    EXPECT_TRUE(screen->mayHaveMediaLoaded());

    session.castFoundVideo(pageVideo());
    // Going to a typed address clears the session's cast record, proxy event included.
    session.recordEvent({orbelle::app::CastRecord::Event::Kind::UseProxy});
    openWith("http://a.test/");
    EXPECT_FALSE(session.state().record.has_value());

    tv->clearCalls();
    // In the background the session detaches from the TV, empties its list and closes the
    // environment's search once, while the screen's own search hook is not called.
    screen->didEnterBackground();
    settle();
    EXPECT_EQ(tv->calls(), std::vector<std::string>{"removeStatusListener"});
    EXPECT_TRUE(session.state().devices.empty());
    EXPECT_EQ(view.bar.right.front(), BarItem::CastNone);
    EXPECT_EQ(environment.closed, 1);
    EXPECT_EQ(searchesClosed, 0);

    // The foreground resumes through the environment, not the screen's own hook.
    notifications.post(notification::kWillEnterForeground);
    EXPECT_EQ(environment.resumed, 1);
    EXPECT_EQ(searchesResumed, 0);
}
