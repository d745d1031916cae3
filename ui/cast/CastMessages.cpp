/*
 * Turns cast session events and screen needs into content for the user. overlayFor gives the timed
 * overlay for connection progress, tapFor gives what a tap on that overlay opens, and messageFor
 * gives the plain alert for two error kinds; the remaining functions build alerts and sheets with
 * their buttons in a fixed order. Every text passes through tr, and a name enters worded text by
 * replacing its %@. An answer names its button by index, so the order of pushes here fixes what
 * each index means.
 */
#include "ui/cast/CastMessages.h"

#include "app/base/Localization.h"

namespace orbelle::ui {

using app::tr;
using Kind = app::CastEvent::Kind;

namespace {
// What a connect that failed says, under the TV's name.
std::string connectionErrorText() {
    // Shared by the connection-error overlay and connectionFailed, so both show the same words.
    return tr("There was an error connecting to your Razu TV. Please reboot your Razu TV and try again. Make sure "
              "that your Razu TV has the latest software update installed and a strong Wi-Fi signal. Also make "
              "sure to use the power adapter included with your device.");
}

// The worded text with its one "%@" filled.
std::string filled(std::string text, const std::string& value) {
    // Only the first %@ is replaced, and text without one comes back unchanged. Example: Casting
    // to %@ with Den gives Casting to Den.
    if (const auto at = text.find("%@"); at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}
} // namespace

std::optional<CastOverlay> CastMessages::overlayFor(const app::CastEvent& event) {
    using std::chrono::seconds;
    // Only connection progress and connect errors get an overlay: Autoconnecting and Rejoining
    // show for five seconds, Found for three, and ConnectionError for ten, with the device name as
    // its title.
    switch (event.kind) {
    case Kind::Autoconnecting:
        return CastOverlay{tr("Autoconnecting"), event.name, seconds(5)};
    case Kind::Rejoining:
        return CastOverlay{tr("Rejoining"), event.name, seconds(5)};
    case Kind::Found:
        return CastOverlay{tr("Found Razu TV"), event.name, seconds(3)};
    case Kind::ConnectionError:
        return CastOverlay{event.name, connectionErrorText(), seconds(10)};
    case Kind::InitializingError:
    case Kind::NotOnWifi:
    case Kind::LoadQuestion:
    case Kind::QuestionWithdrawn:
    case Kind::RetryCast:
    case Kind::LoadFailed:
    case Kind::ButtonsChanged:
    case Kind::TableChanged:
    case Kind::InterfaceReset:
    case Kind::ListReload:
    case Kind::PlaybarRedraw:
    case Kind::Joined:
        return std::nullopt;
    }
    // Reached only for a value that no case names.
    return std::nullopt;
}

CastMessages::Tap CastMessages::tapFor(const app::CastEvent& event, bool connected) {
    switch (event.kind) {
    case Kind::Autoconnecting:
        return Tap::AutoconnectAlert;
    case Kind::Rejoining:
        return Tap::RejoiningAlert;
    // While not connected, a found device offers the device choice; once connected, the event's
    // autoconnect flag picks between the autoconnect and connect explanations.
    case Kind::Found:
        if (!connected)
            return Tap::ChooseDevice;
        return event.autoconnect ? Tap::AutoconnectAlert : Tap::ConnectAlert;
    case Kind::ConnectionError:
    case Kind::InitializingError:
    case Kind::NotOnWifi:
    case Kind::LoadQuestion:
    case Kind::QuestionWithdrawn:
    case Kind::RetryCast:
    case Kind::LoadFailed:
    case Kind::ButtonsChanged:
    case Kind::TableChanged:
    case Kind::InterfaceReset:
    case Kind::ListReload:
    case Kind::PlaybarRedraw:
    case Kind::Joined:
        return Tap::Nothing;
    }
    return Tap::Nothing;
}

std::optional<Alert> CastMessages::messageFor(const app::CastEvent& event) {
    // Only these two kinds have a plain message; every other kind yields none.
    if (event.kind == Kind::InitializingError)
        return plainAlert(tr("Initializing Error"),
                            tr("There was an error initializing\nOrbelle, because the connection is blocked by "
                               "another\nApp on your iPad.\nPlease reboot your iPad\nand restart Orbelle."));
    if (event.kind == Kind::NotOnWifi)
        return notOnWifi();
    return std::nullopt;
}

Alert CastMessages::notOnWifi() {
    return plainAlert(tr("Not connected to Wi-Fi"), tr("Please connect to the same Wi-Fi network as your Razu TV."));
}

Alert CastMessages::noTvDiscovered() {
    return plainAlert(tr("No Razu TV discovered"),
                        tr("Please turn on your Razu TV and connect it to the same Wi-Fi network as your iPad. Razu "
                           "TV discovering can take several minutes.\n\nIn case of issues, please restart iPad + Razu "
                           "TV + Wi-Fi router. Also make sure to use the power adapter included with your device."));
}

Alert CastMessages::connectingTo(const std::string& name) {
    return plainAlert(filled(tr("Connecting to:\n%@"), name), tr("Please wait until the connection is established. Make sure that your Razu TV is "
                                  "powered on. It can take several minutes to connect to your Razu TV.\n\nIf this "
                                  "message persists, please reboot your iPad, Razu TV and Wi-Fi router and try again."));
}

// Same words as the ConnectionError overlay, with the device name as the title.
Alert CastMessages::connectionFailed(const std::string& name) {
    return plainAlert(name, connectionErrorText());
}

Alert CastMessages::autoconnectEnabled() {
    // Carries its own tag so its answer can be told apart; Open Settings is button 1.
    return Alert{kAutoconnect,
                 tr("Autoconnect is enabled"),
                 tr("This App automatically connects to the first discovered Razu TV in your network. If you have "
                    "multiple Razu TV devices you may consider disabling this option in the Settings. You can "
                    "manually connect to a different Razu TV by tapping the blue cast icon in the top right corner."),
                 {tr("OK"), tr("Open Settings")},
                 std::nullopt};
}

Alert CastMessages::rejoining() {
    return plainAlert(tr("Rejoining"), tr("This App automatically rejoins to your last Razu TV. You can manually "
                                            "connect to a different Razu TV by tapping the blue cast icon in the top "
                                            "right corner."));
}

Alert CastMessages::connectElsewhere() {
    return plainAlert(tr("Connect"), tr("To connect to a different Razu TV please disconnect and reconnect by "
                                          "tapping the blue cast icon in the top right corner."));
}

Alert CastMessages::notConnected() {
    return Alert{kNotConnected,
                 tr("Not Connected"),
                 tr("Please connect to a Razu TV by pressing the cast icon in the top menu.\n\nThe connection closes "
                    "automatically after 5 minutes of inactivity to save battery power. Please reconnect if "
                    "necessary."),
                 {tr("OK"), tr("Connect")},
                 std::nullopt,
                 0};
}

// The device names come first, in the given order, and Cancel comes last; with two names, Cancel
// is button 2, and each button i below that is names[i].
Alert CastMessages::connectSheet(const std::vector<std::string>& names) {
    Alert sheet{kConnectSheet, tr("Connect to Device"), {}, names, std::nullopt};
    sheet.buttons.push_back(tr("Cancel"));
    return sheet;
}

Alert CastMessages::castingSheet(const std::string& name, const std::optional<std::string>& mediaTitle) {
    // The media title button is present only when a title is given, so Disconnect is button 1 with
    // a title and button 0 without, and Cancel follows it.
    Alert sheet{kCastingSheet, filled(tr("Casting to %@"), name), {}, {}, std::nullopt};
    if (mediaTitle)
        sheet.buttons.push_back(*mediaTitle);
    sheet.buttons.push_back(tr("Disconnect"));
    sheet.buttons.push_back(tr("Cancel"));
    return sheet;
}

Alert CastMessages::loadQuestion() {
    // Yes is button 0 and the retry answer is button 1.
    return Alert{kLoadQuestion,
                 tr("Video loaded?"),
                 tr("Did your Video load successfully?\n\nPlease wait at least 30 seconds before trying again."),
                 {tr("Yes, thanks!"), tr("No, please try again.")},
                 std::nullopt,
                 0};
}

Alert CastMessages::loadFailed(bool framesButtonHidden) {
    // Both variants share the tag and the button count; only the text and the second button,
    // Report Video or Open Video, differ.
    if (framesButtonHidden)
        return Alert{kLoadFailed,
                     tr("Video loading failed"),
                     tr("Please try again. If this message persists, this video is not yet supported. Please report "
                        "this video before leaving a negative comment on the App Store. Then we can try to add "
                        "support for that website."),
                     {tr("OK"), tr("Report Video")},
                     std::nullopt,
                     0,
                     true};
    return Alert{kLoadFailed,
                 tr("Video loading failed"),
                 tr("Please open the video directly and try to cast again. If this message persists, this video is "
                    "not yet supported."),
                 {tr("OK"), tr("Open Video")},
                 std::nullopt,
                 0,
                 true};
}

Alert CastMessages::notRelayedFromThisComputer() {
    // Shares the load-failure tag but has a single OK button.
    return Alert{kLoadFailed,
                 tr("Video loading failed"),
                 tr("This video is served by this computer, but from another address (host or port) than the page "
                    "it was found on. Videos of this computer reach the TV only from the address of the page you "
                    "opened. Open the video's own address and cast it from there."),
                 {tr("OK")},
                 std::nullopt,
                 0,
                 true};
}

Alert CastMessages::qualityChoice(const std::vector<app::HlsVariant>& variants, bool offerExpert4) {
    Alert choice{kQuality,
                 tr("Pick stream quality"),
                 tr("If unsure or if audio does not work, pick adaptive quality. If you encounter other issues, pick "
                    "a fixed quality level."),
                 {tr("Adaptive quality")},
                 std::nullopt,
                 0};
    // Adaptive quality is button 0, each variant follows in the given order, then Expert 3 and,
    // when offered, Expert 4; with two variants, Expert 3 is button 3 and Expert 4 is button 4.
    for (const auto& variant : variants)
        choice.buttons.push_back(variant.description());
    choice.buttons.push_back(tr("Expert 3"));
    if (offerExpert4)
        choice.buttons.push_back(tr("Expert 4"));
    return choice;
}

} // namespace orbelle::ui
