#pragma once

#include "ui/cast/PlaybackBar.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scale.h>

#include <vector>

namespace orbelle::ui::gtk {

// The playback bar in the browser's bottom bar: play or pause, rewind and
// fast-forward (not for a live stream), the elapsed time, the slider, the
// duration and stop. Draws what the bar controller says and forwards the
// buttons and the slider's press, moves and release to it. Main thread only.
class PlaybackBarView final : public Gtk::Box, public PlaybackBar::View {
public:
    PlaybackBarView();
    ~PlaybackBarView() override;
    PlaybackBarView(const PlaybackBarView&) = delete;
    PlaybackBarView& operator=(const PlaybackBarView&) = delete;

    // Set before the bar is shown; none before the controller goes.
    void setController(PlaybackBar* controller) { controller_ = controller; }

    // PlaybackBar::View
    void setArrangement(PlaybackBar::Arrangement arrangement) override;
    void setEnabled(const PlaybackBar::Enabled& enabled) override;
    void setCurrentTime(const std::string& text) override;
    void setTotalTime(const std::string& text) override;
    void setSliderValue(double value) override;

    // What the user sees (the end-to-end checks read them through the log).
    std::string currentTime() const { return currentTime_.get_text(); }
    std::string totalTime() const { return totalTime_.get_text(); }
    double sliderValue() const { return slider_.get_value(); }

private:
    void makeButton(Gtk::Button& button, const char* image, const char* tooltip, void (PlaybackBar::*action)());
    static Gtk::Widget& spacer();

    PlaybackBar* controller_ = nullptr;
    Gtk::Button play_;
    Gtk::Button pause_;
    Gtk::Button rewind_;
    Gtk::Button fastForward_;
    Gtk::Button stop_;
    Gtk::Label currentTime_;
    Gtk::Label totalTime_;
    // The slider sits in a box whose gesture sees press and release first:
    // the scale's own gestures claim the press and swallow its release.
    Gtk::Box sliderBox_{Gtk::Orientation::HORIZONTAL};
    Gtk::Scale slider_{Gtk::Orientation::HORIZONTAL};
    bool pressed_ = false;
    // A value set by the controller is no user's move.
    bool settingValue_ = false;
    std::vector<sigc::connection> connections_;
};

} // namespace orbelle::ui::gtk
