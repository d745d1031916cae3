/*
 * Bridges the cast session to the desktop's media controls and the bottom bar. Remote commands are
 * forwarded to the playback bar. BottomToolbar calls back through the private hooks to read
 * session state, flag command registration, drive the optional silent player and show the bar or
 * the row. nowPlaying builds the value the desktop reads and numbers each cast, and
 * updateNowPlaying passes it to the handler.
 */
#include "ui/cast/MediaControls.h"

#include "sdk/cpp/base/MainThreadCheck.h"

#include "app/base/AppSettings.h"
#include "app/cast/CastSession.h"
#include "app/base/SilentPlayer.h"

namespace orbelle::ui {

MediaControls::MediaControls(Dependencies dependencies)
    : deps_(std::move(dependencies)),
      bar_(deps_.mainQueue, deps_.session, deps_.settings, deps_.barView, deps_.barLimits),
      toolbar_(*this, deps_.mainQueue) {}

MediaControls::~MediaControls() = default;

void MediaControls::setNowPlayingHandler(std::function<void(const app::NowPlaying&)> handler) {
    TIDELINK_MAIN_THREAD_ONLY();
    onNowPlaying_ = std::move(handler);
}

void MediaControls::setSeekedHandler(std::function<void(double seconds)> handler) {
    TIDELINK_MAIN_THREAD_ONLY();
    bar_.setSeekedHandler(std::move(handler));
}

bool MediaControls::isMediaLoaded() const {
    TIDELINK_MAIN_THREAD_ONLY();
    return deps_.session.isMediaLoaded();
}

bool MediaControls::isPlayingMedia() const {
    TIDELINK_MAIN_THREAD_ONLY();
    return deps_.session.isPlayingMedia();
}

void MediaControls::raise() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (deps_.raise)
        deps_.raise();
}

void MediaControls::quit() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (deps_.quit)
        deps_.quit();
}

app::NowPlaying MediaControls::nowPlaying() {
    TIDELINK_MAIN_THREAD_ONLY();
    const bool loaded = isMediaLoaded();
    app::NowPlaying value;
    // Set even when nothing is loaded, so the desktop always learns the registration state.
    value.commandsRegistered = registered_;
    // Each time media comes in is a new track for the desktop.
    if (loaded && !wasLoaded_)
        ++castNumber_;
    wasLoaded_ = loaded;
    if (!loaded)
        return value;
    const app::CastState& state = deps_.session.state();
    value.loaded = true;
    value.mediaState = state.mediaState;
    value.castNumber = castNumber_;
    // An empty album when the session has no title.
    value.album = deps_.session.castTitle().value_or("");
    value.position = state.streamPosition;
    value.duration = state.streamDuration;
    return value;
}

int MediaControls::mediaState() const { return deps_.session.state().mediaState; }

bool MediaControls::playbarEnabled() const { return deps_.settings.boolValue(app::setting::kPlaybar); }

double MediaControls::streamDuration() const { return deps_.session.state().streamDuration; }

void MediaControls::registerRemoteCommands() { registered_ = true; }

void MediaControls::unregisterRemoteCommands() { registered_ = false; }

void MediaControls::playSilentPlayer() {
    // silentPlayer may be null when the application has none.
    if (deps_.silentPlayer)
        deps_.silentPlayer->play();
}

void MediaControls::pauseSilentPlayer() {
    if (deps_.silentPlayer)
        deps_.silentPlayer->pause();
}

void MediaControls::refreshPlaybackBar() {
    bar_.redraw();
    // The desktop reads the position on demand: it follows the redraw.
    updateNowPlaying();
}

void MediaControls::showPlaybackBar(bool live) {
    // The window has room for both: the page's next video stays on offer
    // above the bar.
    deps_.setRowShown(true);
    // Live streams get the arrangement without skip buttons.
    deps_.barView.setArrangement(live ? PlaybackBar::Arrangement::PauseLive : PlaybackBar::Arrangement::Pause);
    deps_.setBarShown(true);
}

void MediaControls::clearToolbarItems() { deps_.setBarShown(false); }

void MediaControls::showFoundVideoRow() { deps_.setRowShown(true); }

void MediaControls::updateNowPlaying() {
    const app::NowPlaying value = nowPlaying();
    if (onNowPlaying_)
        onNowPlaying_(value);
}

} // namespace orbelle::ui
