/*
 * Drives the playback bar's view from the cast session's state and sends the bar's commands to the
 * session. redraw rereads the state each time and sets labels, slider, enabled flags and
 * arrangement. Seeks go through the session, and their callbacks report the target through
 * onSeeked_. Callbacks hold a weak copy of alive_, so answers arriving after the bar is destroyed
 * are dropped. dragging_ stops redraw from moving the slider while the user holds it.
 */
#include "ui/cast/PlaybackBar.h"

#include "sdk/cpp/base/MainThreadCheck.h"

#include "app/base/AppSettings.h"
#include "app/base/MediaTimes.h"
#include "app/cast/CastSession.h"
#include "ui/base/ClockTime.h"

#include <algorithm>
#include <cmath>

namespace orbelle::ui {
PlaybackBar::PlaybackBar(tidelink::base::MainQueue& mainQueue, app::CastSession& session, app::AppSettings& settings,
                         View& view, Limits limits)
    : mainQueue_(mainQueue), session_(session), settings_(settings), view_(view), limits_(limits) {}

PlaybackBar::~PlaybackBar() = default;

std::string PlaybackBar::formattedTime(double seconds) {
    // A NaN or infinite time is shown as zero.
    return clockTime(std::isfinite(seconds) ? seconds : 0);
}

void PlaybackBar::redraw() {
    TIDELINK_MAIN_THREAD_ONLY();
    const app::CastState& state = session_.state();
    // While disconnected, nothing is redrawn and the view keeps its last state.
    if (!state.isConnected)
        return;
    // A duration of exactly 0 marks a live stream.
    const bool live = state.streamDuration == 0;
    if (!live) {
        // state refers into the session, so the reads below see the position this call leaves.
        session_.advancePosition();
        // A pending update or a position of at most 1 second disables every control, since Enabled
        // defaults to all false.
        if (state.pendingUpdate || state.streamPosition <= 1) {
            view_.setEnabled({});
        } else {
            view_.setEnabled({true, true, true, true});
            // Labels and slider stay put during a drag so they do not jump under the user's
            // finger.
            if (state.streamDuration > 0 && !dragging_) {
                const double duration = app::shownDuration(state.streamDuration);
                const double position = app::shownPosition(state.streamPosition, duration);
                view_.setCurrentTime(formattedTime(position));
                view_.setTotalTime(formattedTime(duration));
                // Example: a shown duration of 120 and position of 30 give "0:30", "2:00" and a
                // slider at 0.25.
                view_.setSliderValue(position / duration);
            }
        }
    } else {
        view_.setCurrentTime("Live");
        view_.setTotalTime("");
        // A live stream only has play/pause, and only while no update is pending.
        view_.setEnabled({false, !state.pendingUpdate, false, false});
    }
    switch (state.mediaState) {
    case tideplay::PAUSED:
        view_.setArrangement(live ? Arrangement::PlayLive : Arrangement::Play);
        break;
    case tideplay::PLAYING:
    case tideplay::SEEKING:
        view_.setArrangement(live ? Arrangement::PauseLive : Arrangement::Pause);
        break;
    // Other media states leave the arrangement as it was.
    default:
        break;
    }
}

void PlaybackBar::resetInterfaceElements() {
    TIDELINK_MAIN_THREAD_ONLY();
    view_.setCurrentTime("0:00");
    view_.setTotalTime("0:00");
    view_.setSliderValue(0);
    dragging_ = false;
}

void PlaybackBar::pauseCastMedia(bool pause) {
    TIDELINK_MAIN_THREAD_ONLY();
    session_.pauseCastMedia(pause);
}

void PlaybackBar::stop() {
    TIDELINK_MAIN_THREAD_ONLY();
    session_.stopCastMedia();
}

// Example: an interval setting of 10 gives 10000 ms per skip.
std::int64_t PlaybackBar::skipMilliseconds() { return settings_.integer(app::setting::kInterval) * 1000; }

void PlaybackBar::fastForward() {
    TIDELINK_MAIN_THREAD_ONLY();
    seekBy(skipMilliseconds());
}

void PlaybackBar::rewind() {
    TIDELINK_MAIN_THREAD_ONLY();
    seekBy(-skipMilliseconds());
}

void PlaybackBar::seekBy(std::int64_t milliseconds) {
    TIDELINK_MAIN_THREAD_ONLY();
    const app::CastState& state = session_.state();
    // Clamped to 0 below and to the duration above when one is known. Example: position 5 s with a
    // -10000 ms skip reports 0.
    double target = std::max(0.0, state.streamPosition + static_cast<double>(milliseconds) / 1000);
    if (state.streamDuration > 0)
        target = std::min(target, state.streamDuration);
    // Reports the locally computed target, not a position read back from the TV.
    session_.seekBy(milliseconds, [alive = std::weak_ptr<bool>(alive_), this, target] {
        if (alive.lock() && onSeeked_)
            onSeeked_(target);
    });
}

void PlaybackBar::seekCastMedia(std::int64_t seconds) {
    TIDELINK_MAIN_THREAD_ONLY();
    // The answer may come after the bar went: then the controls stay held.
    const bool sent = session_.seekTo(seconds, [queue = &mainQueue_, alive = std::weak_ptr<bool>(alive_), this,
                                                seconds, delay = limits_.pendingAfterSeek] {
        if (!alive.lock())
            return;
        if (onSeeked_)
            onSeeked_(static_cast<double>(seconds));
        // Checked again because the bar may be destroyed during the delay.
        queue->postAfter(delay, [alive, this] {
            if (alive.lock())
                session_.seekSettled();
        });
    });
    // Redraws only if the session actually sent the seek.
    if (sent)
        redraw();
}

void PlaybackBar::setPlaybackPercent(float fraction) {
    TIDELINK_MAIN_THREAD_ONLY();
    const app::CastState& state = session_.state();
    if (!state.isConnected || !state.selectedPlayer)
        return;
    const double clamped = std::clamp(static_cast<double>(fraction), 0.0, 1.0);
    // The slider's length is the duration it shows.
    const double target = app::shownDuration(state.streamDuration) * clamped;
    // Positive targets are truncated to whole seconds, and a target of 0 is sent as 1. Example:
    // duration 300 at 0.5 gives 150, at 0 gives 1.
    seekCastMedia(target > 0 ? static_cast<std::int64_t>(target) : 1);
}

void PlaybackBar::sliderValueChanged(double value) {
    TIDELINK_MAIN_THREAD_ONLY();
    const double duration = app::shownDuration(session_.state().streamDuration);
    // Only the label follows the drag; the seek waits for touchUp.
    if (duration > 0)
        view_.setCurrentTime(formattedTime(duration * value));
}

void PlaybackBar::touchUp(double value) {
    TIDELINK_MAIN_THREAD_ONLY();
    // Seeks before clearing dragging_, so the redraw after a sent seek still leaves the slider
    // where the user released it.
    setPlaybackPercent(static_cast<float>(value));
    dragging_ = false;
}

} // namespace orbelle::ui
