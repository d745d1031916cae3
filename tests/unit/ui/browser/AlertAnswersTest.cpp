// The answers to the browser screen's alerts and sheets, as one table:
// each (tag, button) its operation, every other one nothing. Each alert is
// answered by the closure it was shown with, pressed as the user would;
// the picker's and the hand-off's rows not on screen go to those
// controllers.

#include "tests/support/WiredBrowserScreenFixture.h"

#include "ui/cast/CastMessages.h"

#include <algorithm>
#include <functional>
#include <ostream>

namespace {

using orbelle::app::Page;
using orbelle::ui::AlertAnswer;
using orbelle::ui::BrowserController;
using orbelle::ui::CastMessages;
using orbelle::ui::NetworkWarnings;
using namespace std::chrono_literals;

constexpr int kFullScreenSheet = BrowserController::kFullScreenSheet;

class AlertAnswersTest;

// Who shows the alert, and so who answers it.
enum class Owner { Screen, Picker, Handoff, Anyone };

struct Row {
    const char* name;
    Owner owner;
    int tag;
    int button;
    std::function<void(AlertAnswersTest&)> arrange;
    // The operation's effect; none: the answer does nothing.
    std::function<void(AlertAnswersTest&)> expect;

    friend void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }
};

// Everything an answer could change.
struct Observed {
    std::size_t alertsShown = 0, alertsOpen = 0, loads = 0, scriptCalls = 0, pagesShown = 0;
    int webReloads = 0, settingsOpened = 0;
    bool deniedFlag = false, notOkFlag = false, constrainedFlag = false, vpnFlag = false;
    bool tvSelected = false, videoloadPopup = false, tryProxy = false, tryHls = false;
    // The found-video row redrawn (its list reloaded or its first row
    // selected), the activity overlay hidden, the frame list shown.
    std::size_t rowsDrawn = 0, frameListsOpened = 0;
    int overlayRemovals = 0;

    bool operator==(const Observed&) const = default;
};

class AlertAnswersTest : public screentest::WiredBrowserScreenFixture, public ::testing::WithParamInterface<Row> {
public:
    static std::vector<Row> rows();

protected:
    AlertAnswersTest() {
        // The picker's sheets show on request: no TV found connects on its
        // own.
        root->settings().setBool(orbelle::app::setting::kAutoconnect, false);
    }

    // Whether a shown alert was pressed (and so went).
    bool answer(const Row& row) {
        rowsAtAnswer = browserPage.rows.size();
        hidesAtAnswer = browserPage.activityHides;
        reloadsAtAnswer = web.reloads;
        framesAtAnswer = frameListsShown();
        const AlertAnswer given{row.tag, row.button, {}};
        switch (row.owner) {
        case Owner::Screen:
            // A button the alert does not have cannot be pressed.
            return alerts.answerTagged(row.tag, row.button);
        case Owner::Picker:
        case Owner::Handoff:
            // On screen, it is pressed: its closure answers.
            if (alerts.answerTagged(row.tag, row.button))
                return true;
            EXPECT_TRUE(row.owner == Owner::Picker ? picker().answer(given) : handoff().answer(given));
            break;
        case Owner::Anyone:
            EXPECT_FALSE(alerts.answerTagged(row.tag, row.button));
            EXPECT_FALSE(picker().answer(given));
            EXPECT_FALSE(handoff().answer(given));
            break;
        }
        return false;
    }
    Observed observe() const {
        const auto& cast = session.state();
        Observed o;
        o.alertsShown = alerts.history().size();
        o.alertsOpen = alerts.count();
        o.loads = web.loads.size();
        o.scriptCalls = web.calls.size();
        o.pagesShown = navigator.shown.size();
        o.webReloads = web.reloads;
        o.settingsOpened = settingsOpened();
        o.deniedFlag = warnings().isShowing(NetworkWarnings::kPolicyDenied);
        o.notOkFlag = warnings().isShowing(NetworkWarnings::kNetworkError);
        o.constrainedFlag = warnings().isShowing(NetworkWarnings::kLowDataMode);
        o.vpnFlag = warnings().isShowing(NetworkWarnings::kVpnDetected);
        o.tvSelected = cast.selectedPlayer != nullptr;
        o.videoloadPopup = cast.record && cast.record->asked;
        o.tryProxy = session.retryRung().throughProxy;
        o.tryHls = session.retryRung().asHls;
        o.rowsDrawn = browserPage.rows.size();
        o.overlayRemovals = browserPage.activityHides;
        o.frameListsOpened = frameListsShown();
        return o;
    }
    orbelle::ui::CastPicker& picker() { return *root->castWiring().castPicker(); }
    orbelle::ui::VideoHandoff& handoff() { return *root->castWiring().videoHandoff(); }
    // The settings page shown (the picker's way to the settings).
    int settingsOpened() const {
        return static_cast<int>(std::count(navigator.shown.begin(), navigator.shown.end(), Page::Settings));
    }
    // The page's frame list shown (the "Video list" alert).
    std::size_t frameListsShown() const {
        const auto shown = alerts.history();
        return static_cast<std::size_t>(
            std::count_if(shown.begin(), shown.end(), [](const auto& alert) { return alert.tag == 105; }));
    }
    // What the answer did to the page: the row redrawn, the activity overlay
    // hidden, the page reloaded, the frame list shown.
    std::size_t rowsDrawnSinceAnswer() const { return browserPage.rows.size() - rowsAtAnswer; }
    int overlayRemovalsSinceAnswer() const { return browserPage.activityHides - hidesAtAnswer; }
    int pageReloadsSinceAnswer() const { return web.reloads - reloadsAtAnswer; }
    std::size_t frameListsSinceAnswer() const { return frameListsShown() - framesAtAnswer; }
    // Every network warning and the device notice on screen.
    void setAllWarningFlags() {
        notifications.post(orbelle::app::notification::kNetworkPolicyOK);
        answerProbe(true);
        constrained = usingVpn = true;
        notifications.post(orbelle::app::notification::kNetworkPolicyOK);
        answerProbe(false);
        notifications.post(orbelle::app::notification::kNetworkPolicyDenied);
        for (int tag : {NetworkWarnings::kPolicyDenied, NetworkWarnings::kNetworkError, NetworkWarnings::kLowDataMode,
                        NetworkWarnings::kVpnDetected})
            ASSERT_TRUE(warnings().isShowing(tag)) << tag;
        deviceNoticeShown();
    }
    // The desktop-agent notice on top.
    void deviceNoticeShown() {
        root->settings().setBool(orbelle::app::setting::kFakeUserAgent, true);
        screen().deviceNotice().check();
        ASSERT_EQ(alerts.top().tag, 116);
        noticeShown = true;
    }
    // Once answered, the next check shows the notice again.
    void expectDeviceNoticeAgain() {
        const std::size_t open = alerts.count();
        screen().deviceNotice().check();
        ASSERT_EQ(alerts.count(), open + 1);
        EXPECT_EQ(alerts.top().tag, 116);
    }
    // The page's two frames, and their list on screen.
    void framesOfThePage() {
        view.address = "http://page.test/";
        foundVideos().handleMessage(
            "iframes", orbelle::ui::ScriptValue::array({"http://frame.test/embed/one", "http://frame.test/embed/two"}));
        screen().openFrameList();
        ASSERT_EQ(alerts.top().tag, 105);
    }
    // A page's video full screen with found videos, its sheet on screen.
    void fullScreenSheetShown() {
        pageLists({"http://v.test/a.mp4"});
        web.events().fullScreenChanged(true);
        queue.advance(5s);
        ASSERT_EQ(alerts.top().tag, kFullScreenSheet);
    }
    // The connected TV, its media paused, and the casting sheet shown.
    void castingSheetShown() {
        auto tv = connectedTv();
        tv->push(tideplay::MediaPlayerStatus(tideplay::PAUSED, tideplay::GOOD), 0);
        queue.runPending();
        settle(*tv);
        // The redraws the connect and the pause scheduled are over.
        queue.advance(2s);
        picker().chooseDevice();
        ASSERT_EQ(alerts.top().tag, CastMessages::kCastingSheet);
    }
    // A hand-over six seconds on: its load question is due; `retried`:
    // after two tries already (through the proxy, then as HLS).
    void loadQuestionDue(bool retried) {
        auto tv = connectedTv();
        orbelle::app::FoundVideo video;
        video.address = "http://v.test/a.mp4";
        session.castFoundVideo(video);
        if (retried) {
            session.recordEvent({orbelle::app::CastRecord::Event::Kind::Answered});
            session.recordEvent({orbelle::app::CastRecord::Event::Kind::Answered});
            session.castFoundVideo(video);
        }
        ASSERT_TRUE(session.handOver(video.address, "{}", orbelle::app::HandOverOptions::foundVideo()));
        settle(*tv);
        queue.advance(2s);
        settle(*tv);
        queue.advance(6s);
        ASSERT_TRUE(session.state().record->asked);
        ASSERT_EQ(session.retryRung().asHls, retried);
    }
    bool noticeShown = false;
    std::size_t rowsAtAnswer = 0, framesAtAnswer = 0;
    int hidesAtAnswer = 0, reloadsAtAnswer = 0;

    void connectSheetShown() {
        discover(player("uuid-tv", "Living room"));
        picker().chooseDevice();
        ASSERT_EQ(alerts.top().tag, CastMessages::kConnectSheet);
    }
};

std::vector<Row> AlertAnswersTest::rows() {
    using T = AlertAnswersTest;
    // Only that warning may show again; the others stay on screen.
    const auto clearsWarning = [](int tag) {
        return [tag](T& t) {
            for (int shown : {NetworkWarnings::kPolicyDenied, NetworkWarnings::kNetworkError,
                              NetworkWarnings::kLowDataMode, NetworkWarnings::kVpnDetected})
                EXPECT_EQ(t.warnings().isShowing(shown), shown != tag) << shown;
            EXPECT_TRUE(t.navigator.shown.empty());
        };
    };
    std::vector<Row> table = {
        // "Video list": the chosen frame with the page as referer.
        {"VideoList_Frame2", Owner::Screen, 105, 2, [](T& t) { t.framesOfThePage(); },
         [](T& t) {
             ASSERT_EQ(t.web.loads.size(), 1u);
             EXPECT_EQ(t.web.loads[0].url, "http://frame.test/embed/two");
             EXPECT_EQ(t.web.loads[0].referer, "http://page.test/");
         }},
        {"VideoList_Cancel", Owner::Screen, 105, 0, [](T& t) { t.framesOfThePage(); }, {}},
        {"VideoList_PastTheList", Owner::Screen, 105, 3, [](T& t) { t.framesOfThePage(); }, {}},
        // The desktop-agent and low-power notices.
        {"DeviceNotice_OK", Owner::Screen, 116, 0, [](T& t) { t.setAllWarningFlags(); },
         [](T& t) {
             EXPECT_TRUE(t.navigator.shown.empty());
             t.expectDeviceNoticeAgain();
         }},
        {"DeviceNotice_OpenSettings", Owner::Screen, 116, 1, [](T& t) { t.setAllWarningFlags(); },
         [](T& t) {
             EXPECT_EQ(t.navigator.shown, std::vector<Page>{Page::Settings});
             t.navigator.topPage = Page::Browser;
             t.expectDeviceNoticeAgain();
         }},
        // The network warnings clear their flags and open nothing.
        {"PermissionDenied_Settings", Owner::Screen, NetworkWarnings::kPolicyDenied, 0,
         [](T& t) { t.setAllWarningFlags(); }, clearsWarning(NetworkWarnings::kPolicyDenied)},
        {"NetworkError_OK", Owner::Screen, NetworkWarnings::kNetworkError, 0, [](T& t) { t.setAllWarningFlags(); },
         clearsWarning(NetworkWarnings::kNetworkError)},
        {"LowDataMode_OK", Owner::Screen, NetworkWarnings::kLowDataMode, 0, [](T& t) { t.setAllWarningFlags(); },
         clearsWarning(NetworkWarnings::kLowDataMode)},
        {"Vpn_OK", Owner::Screen, NetworkWarnings::kVpnDetected, 0, [](T& t) { t.setAllWarningFlags(); },
         clearsWarning(NetworkWarnings::kVpnDetected)},
        // Keeps the flag: no VPN warning again while the program runs.
        {"Vpn_HideThisWarning", Owner::Screen, NetworkWarnings::kVpnDetected, 1, [](T& t) { t.setAllWarningFlags(); },
         {}},
        {"PermissionDenied_NoSecondButton", Owner::Screen, NetworkWarnings::kPolicyDenied, 1,
         [](T& t) { t.setAllWarningFlags(); }, {}},
        {"NetworkError_NoSecondButton", Owner::Screen, NetworkWarnings::kNetworkError, 1,
         [](T& t) { t.setAllWarningFlags(); }, {}},
        {"LowDataMode_NoSecondButton", Owner::Screen, NetworkWarnings::kLowDataMode, 1,
         [](T& t) { t.setAllWarningFlags(); }, {}},
        {"Vpn_NoThirdButton", Owner::Screen, NetworkWarnings::kVpnDetected, 2, [](T& t) { t.setAllWarningFlags(); },
         {}},
        // The full-screen sheet.
        {"FullScreenSheet_CastNowWithATv", Owner::Screen, kFullScreenSheet, 0,
         [](T& t) {
             t.connectedTv();
             t.fullScreenSheetShown();
         },
         [](T& t) {
             // The hand-off's cast of the found video afresh: its row
             // selected first, then the page's video stopped and the video
             // on its way to the TV.
             ASSERT_GE(t.rowsDrawnSinceAnswer(), 1u);
             EXPECT_EQ(t.browserPage.rows[t.rowsAtAnswer].detail, std::optional<std::string>("http://v.test/a.mp4"));
             EXPECT_EQ(t.browserPage.rows.back().state, orbelle::ui::FoundVideoRow::State::Syncing);
             ASSERT_EQ(t.web.calls.size(), 1u);
             EXPECT_EQ(t.web.calls[0].body, "quennetStopVideo();");
             EXPECT_EQ(t.handedOver(*t.tvs.back()), "http://v.test/a.mp4");
         }},
        {"FullScreenSheet_CastNowWithoutATv", Owner::Screen, kFullScreenSheet, 0,
         [](T& t) { t.fullScreenSheetShown(); },
         [](T& t) {
             ASSERT_EQ(t.web.calls.size(), 1u);
             EXPECT_EQ(t.web.calls[0].body, "quennetStopVideo();");
             t.queue.advance(1900ms);
             EXPECT_EQ(t.alerts.count(), 0u);
             t.queue.advance(100ms);
             ASSERT_EQ(t.alerts.count(), 1u);
             EXPECT_EQ(t.alerts.top().tag, CastMessages::kNotConnected);
             EXPECT_EQ(t.rowsDrawnSinceAnswer(), 0u);
         }},
        {"FullScreenSheet_SkipVideoAd", Owner::Screen, kFullScreenSheet, 1, [](T& t) { t.fullScreenSheetShown(); },
         [](T& t) {
             ASSERT_EQ(t.web.calls.size(), 1u);
             EXPECT_EQ(t.web.calls[0].body, "quennetSkipAd();");
             EXPECT_TRUE(t.web.calls[0].arguments.empty());
             t.queue.advance(4900ms);
             EXPECT_EQ(t.alerts.history().size(), 1u);
             t.queue.advance(100ms);
             ASSERT_EQ(t.alerts.history().size(), 2u);
             EXPECT_EQ(t.alerts.top().tag, kFullScreenSheet);
         }},
        {"FullScreenSheet_SkipVideoAdAfterFullScreenEnded", Owner::Screen, kFullScreenSheet, 1,
         [](T& t) {
             t.fullScreenSheetShown();
             t.web.events().fullScreenChanged(false);
         },
         {}},
        {"FullScreenSheet_Cancel", Owner::Screen, kFullScreenSheet, 2, [](T& t) { t.fullScreenSheetShown(); }, {}},
        // The picker's sheets and "Not Connected".
        {"ConnectSheet_FirstTv", Owner::Picker, CastMessages::kConnectSheet, 0, [](T& t) { t.connectSheetShown(); },
         [](T& t) { EXPECT_EQ(t.session.state().selectedPlayer, t.tvs.back()); }},
        {"ConnectSheet_Cancel", Owner::Picker, CastMessages::kConnectSheet, 1, [](T& t) { t.connectSheetShown(); },
         {}},
        {"CastingSheet_Title", Owner::Picker, CastMessages::kCastingSheet, 0, [](T& t) { t.castingSheetShown(); }, {}},
        {"CastingSheet_Disconnect", Owner::Picker, CastMessages::kCastingSheet, 1,
         [](T& t) { t.castingSheetShown(); },
         [](T& t) {
             EXPECT_EQ(t.session.state().selectedPlayer, nullptr);
             t.settle(*t.tvs.back());
             EXPECT_EQ(t.tvs.back()->count("stop"), 1u);
         }},
        {"CastingSheet_Cancel", Owner::Picker, CastMessages::kCastingSheet, 2, [](T& t) { t.castingSheetShown(); },
         {}},
        {"NotConnected_ConnectWithTvs", Owner::Picker, CastMessages::kNotConnected, 1,
         [](T& t) { t.discover(t.player("uuid-tv", "Living room")); },
         [](T& t) { EXPECT_EQ(t.alerts.top().tag, CastMessages::kConnectSheet); }},
        {"NotConnected_ConnectWithoutTvs", Owner::Picker, CastMessages::kNotConnected, 1, {},
         [](T& t) { EXPECT_EQ(t.alerts.top().title, "No Razu TV discovered"); }},
        {"NotConnected_OK", Owner::Picker, CastMessages::kNotConnected, 0,
         [](T& t) { t.discover(t.player("uuid-tv", "Living room")); }, {}},
        {"Autoconnect_OpenSettings", Owner::Picker, CastMessages::kAutoconnect, 1, {},
         [](T& t) { EXPECT_EQ(t.settingsOpened(), 1); }},
        {"Autoconnect_OK", Owner::Picker, CastMessages::kAutoconnect, 0, {}, {}},
        // The hand-off's alerts.
        {"LoadFailed_OK", Owner::Handoff, CastMessages::kLoadFailed, 0, {},
         [](T& t) {
             EXPECT_EQ(t.overlayRemovalsSinceAnswer(), 1);
             EXPECT_EQ(t.pageReloadsSinceAnswer(), 1);
         }},
        {"LoadFailed_ReportVideo", Owner::Handoff, CastMessages::kLoadFailed, 1, {},
         [](T& t) {
             EXPECT_EQ(t.overlayRemovalsSinceAnswer(), 1);
             ASSERT_EQ(t.alerts.count(), 1u);
             EXPECT_EQ(t.alerts.top().tag, std::nullopt);
             EXPECT_EQ(t.alerts.top().title, "Thank you!");
             // The support mail went to the mail program.
             EXPECT_EQ(t.mail.composed.size(), 1u);
         }},
        {"LoadFailed_OpenVideo", Owner::Handoff, CastMessages::kLoadFailed, 1, [](T& t) { t.framesOfThePage(); },
         [](T& t) {
             EXPECT_EQ(t.overlayRemovalsSinceAnswer(), 1);
             EXPECT_EQ(t.frameListsSinceAnswer(), 1u);
             EXPECT_EQ(t.pageReloadsSinceAnswer(), 0);
         }},
        {"LoadQuestion_Yes", Owner::Handoff, CastMessages::kLoadQuestion, 0, [](T& t) { t.loadQuestionDue(true); },
         [](T& t) {
             EXPECT_FALSE(t.session.state().record->asked);
             EXPECT_EQ(t.session.retryRung(), orbelle::app::HandoffRung{});
         }},
        {"LoadQuestion_TryAgain", Owner::Handoff, CastMessages::kLoadQuestion, 1,
         [](T& t) { t.loadQuestionDue(false); },
         [](T& t) {
             EXPECT_FALSE(t.session.state().record->asked);
             // The next rung: through the proxy.
             EXPECT_TRUE(t.session.retryRung().throughProxy);
             // The row's list reloaded (the hand-over's events redraw it
             // too).
             EXPECT_GE(t.rowsDrawnSinceAnswer(), 1u);
         }},
        {"Quality_WithoutATv", Owner::Handoff, CastMessages::kQuality, 0, {},
         [](T& t) { EXPECT_EQ(t.alerts.top().tag, CastMessages::kNotConnected); }},
    };
    // Tags nobody answers (101 and 112 belong to the navigation policy).
    for (const auto& [name, tag] : std::vector<std::pair<const char*, int>>{{"Tag0", 0},
                                                                             {"Tag4", 4},
                                                                             {"Tag99", 99},
                                                                             {"Tag102", 102},
                                                                             {"Tag111", 111},
                                                                             {"Tag117", 117},
                                                                             {"Tag119", 119},
                                                                             {"Tag121", 121},
                                                                             {"Tag125", 125}})
        table.push_back({name, Owner::Anyone, tag, 0, [](T& t) { t.setAllWarningFlags(); }, {}});
    return table;
}

TEST_P(AlertAnswersTest, EachAnswerItsOperationAndNoOther) {
    const Row& row = GetParam();
    if (row.arrange)
        row.arrange(*this);
    Observed before = observe();
    const bool pressed = answer(row);
    if (row.expect) {
        row.expect(*this);
        return;
    }
    queue.advance(10s);
    // Pressed, the alert went.
    before.alertsOpen -= pressed ? 1 : 0;
    EXPECT_EQ(observe(), before);
    // The device notice still counts as on screen: no second one.
    if (noticeShown) {
        const std::size_t open = alerts.count();
        screen().deviceNotice().check();
        EXPECT_EQ(alerts.count(), open);
    }
}

// Each owner shows its alert, then goes: the page goes with the browser
// screen's parts, and comes again for the next case.
class AlertAnswersOwnerGoneTest : public screentest::WiredBrowserScreenFixture {
public:
    void showRedirect() {
        root->settings().setBool(orbelle::app::setting::kAdblocker, false);
        root->browserWiring().browserNavigation()->guard().checkRedirect(
            {"https://ads.test/pop", "https://page.test/"}, false);
    }
    void showFrameList() {
        view.address = "http://page.test/";
        foundVideos().handleMessage(
            "iframes", orbelle::ui::ScriptValue::array({"http://frame.test/embed/one", "http://frame.test/embed/two"}));
        screen().openFrameList();
    }
    void dropScreen() { root->browserWiring().detachBrowserScreen(); }
    // The window's page made again, as the launch made it.
    void screenAgain() {
        if (!root->browserWiring().browserController())
            shell.opening();
    }
};

INSTANTIATE_TEST_SUITE_P(Table, AlertAnswersTest, ::testing::ValuesIn(AlertAnswersTest::rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// An alert outlives the part that showed it: answered after the part
// went, it does nothing (nothing loads; under the address sanitizer, a
// part reached after it went fails the test).
TEST_F(AlertAnswersOwnerGoneTest, AnAlertAnsweredAfterItsOwnerWentDoesNothing) {
    struct Case {
        const char* name;
        int tag;
        int button;
        void (AlertAnswersOwnerGoneTest::*show)();
        void (AlertAnswersOwnerGoneTest::*drop)();
    };
    using T = AlertAnswersOwnerGoneTest;
    const Case cases[] = {
        {"RedirectAllowed", 101, 0, &T::showRedirect, &T::dropScreen},
        {"FrameChosen", 105, 1, &T::showFrameList, &T::dropScreen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screenAgain();
        const std::size_t open = alerts.count();
        (this->*c.show)();
        ASSERT_EQ(alerts.count(), open + 1);
        ASSERT_EQ(alerts.top().tag, c.tag);
        (this->*c.drop)();
        web.loads.clear();
        const std::string field = view.address;
        ASSERT_TRUE(alerts.answerTop(c.button));
        EXPECT_TRUE(web.loads.empty());
        EXPECT_EQ(view.address, field);
    }
}

} // namespace
