#pragma once

// What the screen shows for the cast connection and the hand-off: the
// overlays, messages, alerts and sheets with their tags and buttons, worded
// through tr(). Where a text has a tablet and a phone form, the tablet one.

#include "app/cast/CastSession.h"
#include "app/cast/HlsMasterPlaylist.h"
#include "ui/base/AlertPresenter.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orbelle::ui {

// A transient message at the bottom of the screen.
struct CastOverlay {
    std::string title;
    std::string message;
    std::chrono::seconds duration;
};

class CastMessages {
public:
    // What a tap on an event's overlay does.
    enum class Tap { Nothing, AutoconnectAlert, RejoiningAlert, ConnectAlert, ChooseDevice };

    static constexpr int kConnectSheet = 1;
    static constexpr int kCastingSheet = 2;
    static constexpr int kNotConnected = 100;
    static constexpr int kLoadFailed = 109;
    static constexpr int kLoadQuestion = 110;
    static constexpr int kQuality = 113;
    static constexpr int kAutoconnect = 116;

    // None for events that are no overlay.
    static std::optional<CastOverlay> overlayFor(const app::CastEvent& event);
    static Tap tapFor(const app::CastEvent& event, bool connected);
    // The plain message (one "OK", no tag) of an event that is one.
    static std::optional<Alert> messageFor(const app::CastEvent& event);

    static Alert notOnWifi();
    static Alert noTvDiscovered();
    static Alert connectingTo(const std::string& name);
    // The connection error's words under the TV's name: the TV the user
    // chose could not be connected (it is no longer found).
    static Alert connectionFailed(const std::string& name);
    static Alert autoconnectEnabled();
    static Alert rejoining();
    static Alert connectElsewhere();
    static Alert notConnected();
    // Sheet 1: one button per TV name, then "Cancel".
    static Alert connectSheet(const std::vector<std::string>& names);
    // Sheet 2: the media's title button when there is one, "Disconnect", "Cancel".
    static Alert castingSheet(const std::string& name, const std::optional<std::string>& mediaTitle);
    static Alert loadQuestion();
    static Alert loadFailed(bool framesButtonHidden);
    // The load failure of a video on this computer that is not on the
    // origin of the page it was found on: the proxy does not relay it.
    static Alert notRelayedFromThisComputer();
    // "Adaptive quality", the variants, "Expert 3", and "Expert 4" when offered.
    static Alert qualityChoice(const std::vector<app::HlsVariant>& variants, bool offerExpert4);
};

} // namespace orbelle::ui
