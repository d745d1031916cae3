// The device picker's sheets and messages and the answers to them, over a
// real cast session and fake TVs.

#include "tests/support/CastFixture.h"

#include "ui/cast/CastMessages.h"

namespace {

using orbelle::app::CastEvent;
using orbelle::ui::CastMessages;

class CastPickerTest : public casttest::CastFixture {};

// The sheet follows the session. Disconnected, it lists discovered players in discovery order plus
// Cancel. While connecting, it shows an untagged alert titled with the device. Once the TV reports
// playing, it offers the media title, Disconnect and Cancel.
TEST_F(CastPickerTest, TheCastButtonShowsWhatTheConnectionAllows) {
    auto first = player("uuid-1", "Kitchen");
    auto second = player("uuid-2", "Den");
    discover(first);
    discover(second);
    picker.chooseDevice();
    EXPECT_EQ(alerts.top().tag, CastMessages::kConnectSheet);
    EXPECT_EQ(alerts.top().title, "Connect to Device");
    EXPECT_EQ(alerts.top().buttons, (std::vector<std::string>{"Kitchen", "Den", "Cancel"}));
    // Index 1 is Den, the second player discovered.
    alerts.answerTop(1);
    EXPECT_EQ(session.state().selectedPlayer, second);

    // While the connect is under way.
    picker.chooseDevice();
    EXPECT_EQ(alerts.top().tag, std::nullopt);
    EXPECT_EQ(alerts.top().title, "Connecting to:\nDen");
    // Dismisses the connecting alert so the casting sheet below is the one on top.
    alerts.answerTop(0);

    settle(*second);
    // The sheet's first button shows the title field from this JSON.
    second->setMediaInfo(tideplay::MediaPlayerInfo("", "{\"title\":\"http://videos.example\"}", ""));
    second->push(tideplay::MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD), 1000);
    // The pushed status goes through the manual queue and reaches the session only once it runs.
    queue.runPending();
    settle(*second);
    picker.chooseDevice();
    EXPECT_EQ(alerts.top().tag, CastMessages::kCastingSheet);
    EXPECT_EQ(alerts.top().title, "Casting to Den");
    EXPECT_EQ(alerts.top().buttons, (std::vector<std::string>{"http://videos.example", "Disconnect", "Cancel"}));
}

// With a title, the sheet is title, Disconnect, Cancel. When the media info is not JSON it is
// Disconnect, Cancel, so the same action sits at another index. Only Disconnect clears the
// selected player and sends the TV one stop.
TEST_F(CastPickerTest, SheetAnswers) {
    struct Case {
        const char* name;
        bool titled;
        int button;
        bool disconnects;
    };
    const Case cases[] = {
        {"title button", true, 0, false},
        {"Disconnect after a title", true, 1, true},
        {"Cancel after a title", true, 2, false},
        {"Disconnect without a title", false, 0, true},
        {"Cancel without a title", false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto tv = connected(c.titled ? "Orbelle" : "");
        if (!c.titled)
            tv->setMediaInfo(tideplay::MediaPlayerInfo("", "no json", ""));
        tv->push(tideplay::MediaPlayerStatus(tideplay::PAUSED, tideplay::GOOD), 0);
        queue.runPending();
        settle(*tv);
        picker.chooseDevice();
        alerts.answerTop(c.button);
        EXPECT_EQ(session.state().selectedPlayer == nullptr, c.disconnects);
        settle(*tv);
        EXPECT_EQ(tv->count("stop"), c.disconnects ? 1u : 0u);
        // Each row ends disconnected and settled, so the next row connects from scratch.
        session.doDisconnect();
        settle(*tv);
    }
}

// A sheet keeps the list it was shown with: index 1 is still Cancel after a second player is
// found. With two sheets open, the top one selects Kitchen, and answering the older one after that
// selection changes nothing.
TEST_F(CastPickerTest, AConnectSheetAnsweredAfterASelectionOrWithCancelDoesNothing) {
    auto first = player("uuid-1", "Kitchen");
    discover(first);
    picker.chooseDevice(); // "Kitchen", "Cancel"
    auto second = player("uuid-2", "Den");
    discover(second);
    alerts.answerTop(1); // Cancel, though the list grew
    EXPECT_EQ(session.state().selectedPlayer, nullptr);

    picker.chooseDevice();
    picker.chooseDevice();
    alerts.answerTop(0);
    EXPECT_EQ(session.state().selectedPlayer, first);
    alerts.answerTop(1);
    EXPECT_EQ(session.state().selectedPlayer, first);
}

// Nothing shows unless the browser is on top. Button 1 leads to a follow-up chosen by state: no TV
// found, no Wi-Fi with the address set below, or the connect sheet once a player is known.
TEST_F(CastPickerTest, NotConnectedOnlyOverTheBrowserAndItsConnectButton) {
    browserOnTop = false;
    picker.showNotConnected();
    EXPECT_EQ(alerts.count(), 0u);
    browserOnTop = true;
    picker.showNotConnected();
    ASSERT_EQ(alerts.top().tag, CastMessages::kNotConnected);
    alerts.answerTop(1); // no TV listed
    EXPECT_EQ(alerts.top().title, "No Razu TV discovered");
    alerts.answerTop(0);

    environment.wifi = "0.0.0.0";
    picker.showNotConnected();
    alerts.answerTop(1);
    EXPECT_EQ(alerts.top().title, "Not connected to Wi-Fi");
    alerts.answerTop(0);

    discover(player("uuid-1", "Kitchen"));
    picker.showNotConnected();
    alerts.answerTop(1);
    EXPECT_EQ(alerts.top().tag, CastMessages::kConnectSheet);
}

// Each event kind gives an overlay with its own title and length in seconds, and a tap opens a
// follow-up alert. A connection error opens none. While connected, a Found event with its flag set
// opens the autoconnect alert instead of Connect.
TEST_F(CastPickerTest, OverlaysAndTheirTaps) {
    using Kind = CastEvent::Kind;
    struct Case {
        CastEvent event;
        bool connected;
        const char* overlayTitle;
        int seconds;
        std::optional<std::string> tapTitle;
    };
    // Not connected (and no TV found) first, then connected to a TV.
    const Case cases[] = {
        {{Kind::Autoconnecting, "Den", false}, false, "Autoconnecting", 5, "Autoconnect is enabled"},
        {{Kind::Rejoining, "Den", false}, false, "Rejoining", 5, "Rejoining"},
        {{Kind::Found, "Den", false}, false, "Found Razu TV", 3, "Connect to Device"},
        {{Kind::ConnectionError, "Den", false}, false, "Den", 10, std::nullopt},
        {{Kind::Found, "Den", true}, true, "Found Razu TV", 3, "Autoconnect is enabled"},
        {{Kind::Found, "Den", false}, true, "Found Razu TV", 3, "Connect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overlayTitle);
        // Rows are ordered so the session connects once and stays connected for the rest.
        if (c.connected && !session.state().isConnected)
            connected();
        ASSERT_EQ(session.state().isConnected, c.connected);
        const auto overlay = picker.onEvent(c.event);
        ASSERT_TRUE(overlay);
        EXPECT_EQ(overlay->title, c.overlayTitle);
        EXPECT_EQ(overlay->duration.count(), c.seconds);
        const std::size_t before = alerts.count();
        // Ending the overlay before tapping releases the hold on found overlays, so the next Found
        // row shows one.
        picker.overlayEnded(c.event);
        picker.overlayTapped(c.event);
        if (c.tapTitle) {
            ASSERT_EQ(alerts.count(), before + 1);
            EXPECT_EQ(alerts.top().title, *c.tapTitle);
            alerts.answerTop(0);
        } else {
            EXPECT_EQ(alerts.count(), before);
        }
    }
    picker.onEvent({Kind::Autoconnecting, "Den", false});
    picker.overlayTapped({Kind::Autoconnecting, "Den", false});
    // Button 1 of the autoconnect alert opens the settings.
    alerts.answerTop(1);
    EXPECT_EQ(settingsOpened, 1);
}

// Players found while a "found" overlay is on screen add none; once it went,
// the next one shows again. Other overlays are not held back.
TEST_F(CastPickerTest, PlayersFoundInABurstShowOneOverlay) {
    using Kind = CastEvent::Kind;
    const CastEvent first{Kind::Found, "Den", false};
    ASSERT_TRUE(picker.onEvent(first));
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(picker.onEvent({Kind::Found, "Fake " + std::to_string(i), false}));
    EXPECT_TRUE(picker.onEvent({Kind::ConnectionError, "Den", false}));
    // Ending a different overlay keeps the hold; only ending the first found overlay lifts it.
    picker.overlayEnded({Kind::ConnectionError, "Den", false});
    EXPECT_FALSE(picker.onEvent({Kind::Found, "Kitchen", false}));
    picker.overlayEnded(first);
    EXPECT_TRUE(picker.onEvent({Kind::Found, "Kitchen", false}));
}

TEST_F(CastPickerTest, MessagesOfAutomaticConnect) {
    // These error kinds return no overlay and go straight to an alert.
    EXPECT_FALSE(picker.onEvent({CastEvent::Kind::InitializingError, "", false}));
    EXPECT_EQ(alerts.top().title, "Initializing Error");
    EXPECT_NE(alerts.top().message.find("program on this computer."), std::string::npos);
    EXPECT_EQ(alerts.top().buttons, std::vector<std::string>{"OK"});
    EXPECT_FALSE(picker.onEvent({CastEvent::Kind::NotOnWifi, "", false}));
    EXPECT_EQ(alerts.top().message, "Please connect to the same Wi-Fi network as your Razu TV.");
}

} // namespace
