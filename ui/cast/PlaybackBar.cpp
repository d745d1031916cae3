#include "ui/cast/PlaybackBar.h"

#include "app/base/AppSettings.h"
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
    return clockTime(std::isfinite(seconds) ? seconds : 0);
}

void PlaybackBar::redraw() {
    const app::CastState& state = session_.state();
    if (!state.isConnected)
        return;
    const bool live = state.streamDuration == 0;
    if (!live) {
        session_.advancePosition();
        if (state.pendingUpdate || state.streamPosition <= 1) {
            view_.setEnabled({});
        } else {
            view_.setEnabled({true, true, true, true});
            if (state.streamDuration > 0 && !dragging_) {
                view_.setCurrentTime(formattedTime(state.streamPosition));
                view_.setTotalTime(formattedTime(state.streamDuration));
                view_.setSliderValue(std::clamp(state.streamPosition / state.streamDuration, 0.0, 1.0));
            }
        }
    } else {
        view_.setCurrentTime("Live");
        view_.setTotalTime("");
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
    default:
        break;
    }
}

void PlaybackBar::resetInterfaceElements() {
    view_.setCurrentTime("0:00");
    view_.setTotalTime("0:00");
    view_.setSliderValue(0);
    dragging_ = false;
}

void PlaybackBar::pauseCastMedia(bool pause) { session_.pauseCastMedia(pause); }

void PlaybackBar::stop() { session_.stopCastMedia(); }

std::int64_t PlaybackBar::skipMilliseconds() { return settings_.integer(app::setting::kInterval) * 1000; }

void PlaybackBar::fastForward() { seekBy(skipMilliseconds()); }

void PlaybackBar::rewind() { seekBy(-skipMilliseconds()); }

void PlaybackBar::seekBy(std::int64_t milliseconds) {
    const app::CastState& state = session_.state();
    double target = std::max(0.0, state.streamPosition + static_cast<double>(milliseconds) / 1000);
    if (state.streamDuration > 0)
        target = std::min(target, state.streamDuration);
    session_.seekBy(milliseconds, [alive = std::weak_ptr<bool>(alive_), this, target] {
        if (alive.lock() && onSeeked_)
            onSeeked_(target);
    });
}

void PlaybackBar::seekCastMedia(std::int64_t seconds) {
    // The answer may come after the bar went: then the controls stay held.
    const bool sent = session_.seekTo(seconds, [queue = &mainQueue_, alive = std::weak_ptr<bool>(alive_), this,
                                                seconds, delay = limits_.pendingAfterSeek] {
        if (!alive.lock())
            return;
        if (onSeeked_)
            onSeeked_(static_cast<double>(seconds));
        queue->postAfter(delay, [alive, this] {
            if (alive.lock())
                session_.seekSettled();
        });
    });
    if (sent)
        redraw();
}

void PlaybackBar::setPlaybackPercent(float fraction) {
    const app::CastState& state = session_.state();
    if (!state.isConnected || !state.selectedPlayer)
        return;
    const double clamped = std::clamp(static_cast<double>(fraction), 0.0, 1.0);
    const double target = state.streamDuration * clamped;
    seekCastMedia(target > 0 ? static_cast<std::int64_t>(target) : 1);
}

void PlaybackBar::sliderValueChanged(double value) {
    const double duration = session_.state().streamDuration;
    if (duration > 0)
        view_.setCurrentTime(formattedTime(duration * value));
}

void PlaybackBar::touchUp(double value) {
    setPlaybackPercent(static_cast<float>(value));
    dragging_ = false;
}

} // namespace orbelle::ui
