#pragma once

// The cast button's side of the connection: the device picker's sheets, the
// connecting and no-TV messages, "Not Connected" and the alerts behind the
// connection overlays. Answers come back through answer() (the screen's
// alert dispatch calls it for tags 2, 100 and 116); the connect sheet's
// answer goes to the TV it showed. Main thread only.

#include "app/cast/CastSession.h"
#include "ui/base/AlertPresenter.h"
#include "ui/cast/CastMessages.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orbelle::ui {

class CastPicker {
public:
    struct Hooks {
        // "0.0.0.0" when not on Wi-Fi.
        std::function<std::string()> wifiAddress;
        // The browser is the side menu's top screen.
        std::function<bool()> browserOnTop;
        std::function<void()> openSettings;
    };

    CastPicker(app::CastSession& session, AlertPresenter& alerts, Hooks hooks);

    // The cast button (app.connect-device).
    void chooseDevice();
    // The searching animation.
    void showNoCastDevice();
    // Tag 100, only while the browser is on top. When the user answers
    // "Connect", afterJoin runs once the next TV has joined (unless the
    // connect sheet is cancelled first). For a cast that failed as its TV
    // went it is a failure, shown wherever the window is and told when
    // nobody saw it.
    void showNotConnected(std::function<void()> afterJoin = {}, bool castFailed = false);
    // A TV joined: "Not Connected" goes, and what waited for the join runs.
    void tvJoined();
    // The "Disconnect" sheet button's action (app.disconnect).
    void disconnect() { session_.doDisconnect(); }

    // Shows the message of a session event that is one; answers the
    // overlay of one that is an overlay (the screen shows it and calls
    // overlayTapped on a tap, overlayEnded when it went). While a "found"
    // overlay is on screen, the players found after it add none: a burst
    // of them is one overlay.
    std::optional<CastOverlay> onEvent(const app::CastEvent& event);
    void overlayTapped(const app::CastEvent& event);
    void overlayEnded(const app::CastEvent& event);

    // False for a tag that is not the picker's.
    bool answer(const AlertAnswer& answer);

private:
    // A TV as the connect sheet showed it.
    struct ShownTv {
        std::string uniqueIdentifier;
        std::string name;
    };

    void present(Alert alert);
    // Connects the TV of button `button`, while discovery still lists it.
    void connectSheetAnswered(const std::vector<ShownTv>& shown, int button);

    app::CastSession& session_;
    AlertPresenter& alerts_;
    Hooks hooks_;
    // Whether the casting sheet on screen has the media's title button.
    bool castingSheetHasTitle_ = false;
    // What the "Not Connected" on screen offers to do after the join, and
    // what the user's "Connect" armed.
    std::function<void()> offeredAfterJoin_;
    std::function<void()> afterJoin_;
    // A "found" overlay is on screen.
    bool foundShown_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orbelle::ui
