/*
 * Turns the cast session's state and events into the picker's alerts and sheets, and sends the
 * user's answers back into the session. chooseDevice chooses one of three dialogs from whether a
 * TV is selected and whether it is connected. answer() handles tags 2, 100 and 116, while the
 * connect sheet's answer goes straight to connectSheetAnswered together with the TVs that sheet
 * listed. On "Connect", the "Not Connected" callback moves from offeredAfterJoin_ to afterJoin_,
 * and tvJoined runs it once.
 */
#include "ui/cast/CastPicker.h"

#include "app/network/LanAddress.h"
#include "sdk/cpp/base/MainThreadCheck.h"

#include <utility>

namespace orbelle::ui {

CastPicker::CastPicker(app::CastSession& session, AlertPresenter& alerts, Hooks hooks)
    : session_(session), alerts_(alerts), hooks_(std::move(hooks)) {}

void CastPicker::present(Alert alert) {
    // Holds only a weak copy of alive_. When the picker is destroyed, the shared bool goes with
    // it, so lock() yields null and the answer is dropped instead of reaching a dead `this`.
    alerts_.present(std::move(alert), [this, alive = std::weak_ptr<bool>(alive_)](const AlertAnswer& given) {
        if (alive.lock())
            answer(given);
    });
}

void CastPicker::chooseDevice() {
    TIDELINK_MAIN_THREAD_ONLY();
    const auto& state = session_.state();
    // Nothing selected and not connected gives the connect sheet. A selected TV that is still
    // connecting gives the "connecting" message. Anything connected gives the casting sheet, with
    // an empty name if no player is selected.
    if (!state.isConnected && !state.selectedPlayer) {
        std::vector<std::string> names;
        std::vector<ShownTv> shown;
        for (const auto& player : state.devices) {
            names.push_back(player->name());
            // Names and identifiers are pushed in the same order, so button i of the sheet is
            // shown[i].
            shown.push_back({player->uniqueIdentifier(), player->name()});
        }
        // Discovery reorders and drops TVs while the sheet is up: its answer
        // names the TV it showed, not a place in today's list.
        alerts_.present(CastMessages::connectSheet(names),
                        answerWhileAlive(alive_, [this, shown = std::move(shown)](const AlertAnswer& given) {
                            connectSheetAnswered(shown, given.button);
                        }));
    } else if (!state.isConnected) {
        present(CastMessages::connectingTo(state.selectedPlayer->name()));
    } else {
        const auto title = session_.castTitle();
        // Kept for answer(), where the position of "Disconnect" depends on whether a title button
        // comes first.
        castingSheetHasTitle_ = title.has_value();
        present(CastMessages::castingSheet(state.selectedPlayer ? state.selectedPlayer->name() : std::string(), title));
    }
}

void CastPicker::showNoCastDevice() {
    TIDELINK_MAIN_THREAD_ONLY();
    // Tells "not on Wi-Fi" apart from "on Wi-Fi but no TV discovered" by comparing the address
    // with kNone.
    present(hooks_.wifiAddress() == app::LanAddress::kNone ? CastMessages::notOnWifi() : CastMessages::noTvDiscovered());
}

void CastPicker::showNotConnected(std::function<void()> afterJoin, bool castFailed) {
    TIDELINK_MAIN_THREAD_ONLY();
    // An ordinary prompt is skipped unless the browser is on top; a failed cast is always shown.
    if (!castFailed && !hooks_.browserOnTop())
        return;
    // Only an offer at this point: it becomes afterJoin_ only if the user answers button 1.
    offeredAfterJoin_ = std::move(afterJoin);
    Alert alert = CastMessages::notConnected();
    alert.failure = castFailed;
    present(std::move(alert));
}

void CastPicker::tvJoined() {
    TIDELINK_MAIN_THREAD_ONLY();
    alerts_.withdraw(CastMessages::kNotConnected);
    offeredAfterJoin_ = {};
    // std::exchange empties afterJoin_ before the call, so the action runs at most once per
    // arming.
    if (auto then = std::exchange(afterJoin_, {}))
        then();
}

std::optional<CastOverlay> CastPicker::onEvent(const app::CastEvent& event) {
    TIDELINK_MAIN_THREAD_ONLY();
    // An event can be both a message and an overlay: the message is presented, and the overlay is
    // still returned below.
    if (auto message = CastMessages::messageFor(event))
        present(std::move(*message));
    if (event.kind == app::CastEvent::Kind::Found) {
        // Further Found events return no overlay until overlayEnded clears the flag.
        if (foundShown_)
            return std::nullopt;
        foundShown_ = true;
    }
    return CastMessages::overlayFor(event);
}

void CastPicker::overlayEnded(const app::CastEvent& event) {
    TIDELINK_MAIN_THREAD_ONLY();
    if (event.kind == app::CastEvent::Kind::Found)
        foundShown_ = false;
}

void CastPicker::overlayTapped(const app::CastEvent& event) {
    TIDELINK_MAIN_THREAD_ONLY();
    // The tap's effect depends on the connection state at tap time, not when the event arrived.
    switch (CastMessages::tapFor(event, session_.state().isConnected)) {
    case CastMessages::Tap::AutoconnectAlert:
        present(CastMessages::autoconnectEnabled());
        break;
    case CastMessages::Tap::RejoiningAlert:
        present(CastMessages::rejoining());
        break;
    case CastMessages::Tap::ConnectAlert:
        present(CastMessages::connectElsewhere());
        break;
    case CastMessages::Tap::ChooseDevice:
        chooseDevice();
        break;
    case CastMessages::Tap::Nothing:
        break;
    }
}

void CastPicker::connectSheetAnswered(const std::vector<ShownTv>& shown, int button) {
    TIDELINK_MAIN_THREAD_ONLY();
    // A connect sheet answered after a TV was selected meanwhile does nothing.
    if (session_.state().selectedPlayer)
        return;
    // "Cancel" stays "Cancel" when a TV was found while the sheet was up.
    if (button < 0 || static_cast<std::size_t>(button) >= shown.size()) {
        afterJoin_ = {};
        return;
    }
    const ShownTv& chosen = shown[static_cast<std::size_t>(button)];
    // Selects by identifier, so a TV that moved in discovery's list is still the one chosen; false
    // means it is no longer listed.
    if (!session_.selectListedDevice(chosen.uniqueIdentifier))
        present(CastMessages::connectionFailed(chosen.name));
}

bool CastPicker::answer(const AlertAnswer& given) {
    TIDELINK_MAIN_THREAD_ONLY();
    if (!given.tag)
        return false;
    const auto& state = session_.state();
    switch (*given.tag) {
    case CastMessages::kCastingSheet:
        // With a title the buttons are title 0, Disconnect 1, Cancel 2; without it, Disconnect 0,
        // Cancel 1. Nothing is disconnected unless a TV is selected.
        if (state.selectedPlayer && given.button == (castingSheetHasTitle_ ? 1 : 0))
            session_.doDisconnect();
        return true;
    case CastMessages::kNotConnected:
        // Button 1 moves the offer into afterJoin_; any other answer leaves both empty, so an
        // offered action never runs unless the user chose "Connect".
        afterJoin_ = given.button == 1 ? std::exchange(offeredAfterJoin_, {}) : nullptr;
        offeredAfterJoin_ = {};
        if (given.button == 1) {
            // With TVs listed, the user picks one; with none, the Wi-Fi or no-TV message explains
            // why.
            if (!state.devices.empty())
                chooseDevice();
            else
                showNoCastDevice();
        }
        return true;
    case CastMessages::kAutoconnect:
        if (given.button == 1 && hooks_.openSettings)
            hooks_.openSettings();
        return true;
    default:
        return false;
    }
}

} // namespace orbelle::ui
