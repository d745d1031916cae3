#include "ui/cast/CastPicker.h"

#include "app/network/LanAddress.h"
#include "sdk/cpp/base/MainThreadCheck.h"

#include <utility>

namespace orbelle::ui {

CastPicker::CastPicker(app::CastSession& session, AlertPresenter& alerts, Hooks hooks)
    : session_(session), alerts_(alerts), hooks_(std::move(hooks)) {}

void CastPicker::present(Alert alert) {
    alerts_.present(std::move(alert), [this, alive = std::weak_ptr<bool>(alive_)](const AlertAnswer& given) {
        if (alive.lock())
            answer(given);
    });
}

void CastPicker::chooseDevice() {
    TIDELINK_MAIN_THREAD_ONLY();
    const auto& state = session_.state();
    if (!state.isConnected && !state.selectedPlayer) {
        std::vector<std::string> names;
        for (const auto& player : state.devices)
            names.push_back(player->name());
        connectSheetTvs_ = names.size();
        present(CastMessages::connectSheet(names));
    } else if (!state.isConnected) {
        present(CastMessages::connectingTo(state.selectedPlayer->name()));
    } else {
        const auto title = session_.castTitle();
        castingSheetHasTitle_ = title.has_value();
        present(CastMessages::castingSheet(state.selectedPlayer ? state.selectedPlayer->name() : std::string(), title));
    }
}

void CastPicker::showNoCastDevice() {
    TIDELINK_MAIN_THREAD_ONLY();
    present(hooks_.wifiAddress() == app::LanAddress::kNone ? CastMessages::notOnWifi() : CastMessages::noTvDiscovered());
}

void CastPicker::showNotConnected(std::function<void()> afterJoin) {
    TIDELINK_MAIN_THREAD_ONLY();
    if (!hooks_.browserOnTop())
        return;
    offeredAfterJoin_ = std::move(afterJoin);
    present(CastMessages::notConnected());
}

void CastPicker::tvJoined() {
    TIDELINK_MAIN_THREAD_ONLY();
    alerts_.withdraw(CastMessages::kNotConnected);
    offeredAfterJoin_ = {};
    if (auto then = std::exchange(afterJoin_, {}))
        then();
}

std::optional<CastOverlay> CastPicker::onEvent(const app::CastEvent& event) {
    TIDELINK_MAIN_THREAD_ONLY();
    if (auto message = CastMessages::messageFor(event))
        present(std::move(*message));
    if (event.kind == app::CastEvent::Kind::Found) {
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

bool CastPicker::answer(const AlertAnswer& given) {
    TIDELINK_MAIN_THREAD_ONLY();
    if (!given.tag)
        return false;
    const auto& state = session_.state();
    switch (*given.tag) {
    case CastMessages::kConnectSheet:
    case CastMessages::kCastingSheet:
        if (state.selectedPlayer) {
            // A connect sheet answered after a TV was selected meanwhile does nothing.
            const int disconnect = castingSheetHasTitle_ ? 1 : 0;
            if (*given.tag == CastMessages::kCastingSheet && given.button == disconnect)
                session_.doDisconnect();
        } else if (*given.tag == CastMessages::kConnectSheet && given.button >= 0 &&
                   static_cast<std::size_t>(given.button) < connectSheetTvs_) {
            // "Cancel" stays "Cancel" when a TV was found while the sheet was up.
            session_.selectDevice(static_cast<std::size_t>(given.button));
        } else if (*given.tag == CastMessages::kConnectSheet) {
            afterJoin_ = {};
        }
        return true;
    case CastMessages::kNotConnected:
        afterJoin_ = given.button == 1 ? std::exchange(offeredAfterJoin_, {}) : nullptr;
        offeredAfterJoin_ = {};
        if (given.button == 1) {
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
