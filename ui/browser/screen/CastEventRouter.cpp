/*
 * Maps each cast session event to calls on the view callbacks held in Views. Most kinds redraw
 * some mix of the cast button, the found-video row, the bottom bar and the playback bar, while
 * dialogs and overlays each get a single call. Apart from those callbacks the router keeps no
 * state.
 */
#include "ui/browser/screen/CastEventRouter.h"

#include "app/cast/CastSession.h"
#include "sdk/cpp/base/MainThreadCheck.h"

namespace orbelle::ui {

void CastEventRouter::route(const app::CastEvent& event) const {
    TIDELINK_MAIN_THREAD_ONLY();
    using Kind = app::CastEvent::Kind;
    // The kinds that touch the row refresh the buttons first; a kind that no case names falls out
    // of the switch and nothing is called.
    switch (event.kind) {
    case Kind::ButtonsChanged:
        views_.updateButtons();
        return;
    case Kind::TableChanged:
        views_.updateButtons();
        views_.reloadFoundVideoRow();
        views_.updateBottomBar();
        return;
    case Kind::InterfaceReset:
        views_.updateButtons();
        views_.reloadFoundVideoRow();
        views_.resetPlaybackBar();
        return;
    case Kind::ListReload:
        views_.updateButtons();
        views_.reloadFoundVideoRow();
        return;
    case Kind::PlaybarRedraw:
        views_.updateButtons();
        views_.reloadFoundVideoRow();
        views_.redrawPlaybackBar();
        return;
    case Kind::LoadQuestion:
        views_.showLoadQuestion();
        return;
    case Kind::QuestionWithdrawn:
        views_.withdrawLoadQuestion();
        return;
    case Kind::RetryCast:
        views_.retryCast();
        return;
    case Kind::LoadFailed:
        views_.showLoadFailed();
        return;
    case Kind::Joined:
        views_.tvJoined();
        return;
    case Kind::Autoconnecting:
    case Kind::Rejoining:
    case Kind::Found:
    case Kind::ConnectionError:
    case Kind::InitializingError:
    case Kind::NotOnWifi:
        views_.showOverlay(event);
        return;
    }
}

} // namespace orbelle::ui
