#pragma once

// The playback bar below the found-video row while the TV has media loaded:
// time labels, the slider and the player buttons, and the commands behind
// them. Reads and writes the cast session's state; every effect of a task
// answer comes back on the main queue. Main thread only.

#include "sdk/cpp/base/MainQueue.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orbelle::app {
class AppSettings;
class CastSession;
} // namespace orbelle::app

namespace orbelle::ui {

struct PlaybackBarLimits {
    // A seek keeps the controls disabled this long after its answer.
    std::chrono::milliseconds pendingAfterSeek{2000};
};

class PlaybackBar {
public:
    using Limits = PlaybackBarLimits;

    // The four item lists: the leading play or pause button, with the skip
    // buttons unless the stream is live.
    enum class Arrangement { Play, Pause, PlayLive, PauseLive };

    struct Enabled {
        bool slider = false;
        bool playPause = false;
        bool skip = false;
        bool times = false;
        bool operator==(const Enabled&) const = default;
    };

    class View {
    public:
        virtual ~View() = default;
        virtual void setArrangement(Arrangement arrangement) = 0;
        virtual void setEnabled(const Enabled& enabled) = 0;
        virtual void setCurrentTime(const std::string& text) = 0;
        virtual void setTotalTime(const std::string& text) = 0;
        // A fraction 0…1 of the slider's length.
        virtual void setSliderValue(double value) = 0;
    };

    PlaybackBar(tidelink::base::MainQueue& mainQueue, app::CastSession& session, app::AppSettings& settings,
                View& view, Limits limits = {});
    ~PlaybackBar();
    PlaybackBar(const PlaybackBar&) = delete;
    PlaybackBar& operator=(const PlaybackBar&) = delete;

    // Told where the TV's position went once a seek was answered (seconds).
    void setSeekedHandler(std::function<void(double seconds)> handler) { onSeeked_ = std::move(handler); }

    // "%d:%02d" below an hour, else "%d:%02d:%02d", of the rounded seconds.
    static std::string formattedTime(double seconds);

    // The one-second redraw, also right after a seek or a hand-over.
    void redraw();
    // Both labels "0:00", the slider at the start, no drag.
    void resetInterfaceElements();

    // Buttons.
    void play() { pauseCastMedia(false); }
    void pause() { pauseCastMedia(true); }
    void stop();
    void fastForward();
    void rewind();

    void pauseCastMedia(bool pause);
    // Relative, in milliseconds.
    void seekBy(std::int64_t milliseconds);
    // Absolute, in whole seconds; the controls wait for the answer.
    void seekCastMedia(std::int64_t seconds);
    void setPlaybackPercent(float fraction);

    // Slider: the view reports press, the value while pressed, and release.
    void touchDown() { dragging_ = true; }
    void sliderValueChanged(double value);
    void touchUp(double value);
    bool dragging() const { return dragging_; }

private:
    std::int64_t skipMilliseconds();

    tidelink::base::MainQueue& mainQueue_;
    app::CastSession& session_;
    app::AppSettings& settings_;
    View& view_;
    Limits limits_;
    bool dragging_ = false;
    std::function<void(double)> onSeeked_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orbelle::ui
