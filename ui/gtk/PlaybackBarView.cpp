/*
 * Builds the horizontal playback bar from five buttons, two time labels and a slider wrapped in a
 * box, separated by expanding spacers, and starts in the Pause arrangement. User input goes one
 * way: button clicks call a PlaybackBar member on the controller, and the slider box's gesture and
 * the slider's value-changed handler report touchDown, moves and touchUp. The controller's View
 * calls come back the other way and only set visibility, sensitivity, label text and the slider
 * value. Every handler checks controller_ for null, and every connection is kept in connections_
 * so the destructor can cut it.
 */
#include "ui/gtk/PlaybackBarView.h"

#include "app/base/Resources.h"
#include "app/base/Localization.h"
#include "ui/gtk/Accessibility.h"
#include "ui/gtk/TintedIcon.h"

#include <gdkmm/texture.h>
#include <gtkmm/gestureclick.h>

#include <string>

namespace orbelle::ui::gtk {
namespace {

constexpr int kTimeWidth = 50;
constexpr int kTimeHeight = 22;
constexpr int kFixedSpace = 5;

} // namespace

PlaybackBarView::PlaybackBarView() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 0) {
    add_css_class("playback-bar");
    set_hexpand(true);
    makeButton(play_, "play", "Play", &PlaybackBar::play);
    makeButton(pause_, "pause", "Pause", &PlaybackBar::pause);
    makeButton(rewind_, "rewind", "Rewind", &PlaybackBar::rewind);
    makeButton(fastForward_, "fast-forward", "Fast forward", &PlaybackBar::fastForward);
    makeButton(stop_, "stop", "Stop", &PlaybackBar::stop);

    // Both labels start at "0:00" with the same minimum size, so short and long time strings take
    // the same space.
    for (Gtk::Label* label : {&currentTime_, &totalTime_}) {
        label->set_text("0:00");
        label->set_size_request(kTimeWidth, kTimeHeight);
        label->add_css_class("playback-time");
    }
    // The current time sits left of the slider and the total time right of it, so each is aligned
    // toward the slider.
    currentTime_.set_xalign(1);
    totalTime_.set_xalign(0);

    // The slider works in 0..1: setSliderValue writes into this range and touchUp reports a value
    // from it.
    slider_.set_range(0, 1);
    slider_.set_draw_value(false);
    setAccessibleName(slider_, app::tr("Position"));
    slider_.set_hexpand(true);
    sliderBox_.set_hexpand(true);
    sliderBox_.set_margin_start(kFixedSpace);
    sliderBox_.set_margin_end(kFixedSpace);
    sliderBox_.append(slider_);
    auto gesture = Gtk::GestureClick::create();
    gesture->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    connections_.push_back(gesture->signal_pressed().connect([this](int, double, double) {
        // pressed_ marks a user drag; only while it is set do value changes count as the user's
        // moves.
        pressed_ = true;
        if (controller_)
            controller_->touchDown();
    }));
    connections_.push_back(gesture->signal_released().connect([this](int, double, double) {
        // A release with no press seen is dropped, so touchUp never reaches the controller without
        // an earlier touchDown.
        if (!pressed_)
            return;
        pressed_ = false;
        if (controller_)
            controller_->touchUp(slider_.get_value());
    }));
    sliderBox_.add_controller(gesture);
    connections_.push_back(slider_.signal_value_changed().connect([this] {
        // set_value in setSliderValue emits this signal at once, so settingValue_ keeps the
        // controller's own updates from echoing back as moves.
        if (pressed_ && !settingValue_ && controller_)
            controller_->sliderValueChanged(slider_.get_value());
    }));

    // play or pause, F, rewind, fast-forward, F, time, S, slider, S, time, F, stop
    append(play_);
    append(pause_);
    append(spacer());
    append(rewind_);
    append(fastForward_);
    append(spacer());
    append(currentTime_);
    append(sliderBox_);
    append(totalTime_);
    append(spacer());
    append(stop_);
    // Pause shows pause, rewind and fast-forward and hides play.
    setArrangement(PlaybackBar::Arrangement::Pause);
}

PlaybackBarView::~PlaybackBarView() {
    // The handlers capture this, so they are cut before the members are destroyed.
    for (auto& connection : connections_)
        connection.disconnect();
}

Gtk::Widget& PlaybackBarView::spacer() {
    // Each call makes a new managed box that its parent owns once appended, so each of the three
    // spacers is a separate widget.
    auto* space = Gtk::make_managed<Gtk::Box>();
    space->set_hexpand(true);
    return *space;
}

void PlaybackBarView::makeButton(Gtk::Button& button, const char* image, const char* tooltip,
                                 void (PlaybackBar::*action)()) {
    button.set_has_frame(false);
    setTooltipAndName(button, app::tr(tooltip));
    try {
        // For image "play" this loads kResourceBase + "/icons/playbar/play.png".
        const auto texture = Gdk::Texture::create_from_resource(std::string(app::Resources::kResourceBase) +
                                                                "/icons/playbar/" + image + ".png");
        // In the style's shade of the brand's blue, as the times.
        auto* icon = Gtk::make_managed<TintedIcon>(texture);
        icon->add_css_class("playback-icon");
        button.set_child(*icon);
    } catch (const Glib::Error&) {
        // When the resource is missing or unreadable, the button shows the translated tooltip as
        // text.
        button.set_label(app::tr(tooltip));
    }
    connections_.push_back(button.signal_clicked().connect([this, action] {
        // action is a member pointer such as &PlaybackBar::stop, called on whichever controller is
        // set at click time.
        if (controller_)
            (controller_->*action)();
    }));
}

void PlaybackBarView::setArrangement(PlaybackBar::Arrangement arrangement) {
    using Arrangement = PlaybackBar::Arrangement;
    // For example, PauseLive gives playing and live both true: pause shows, play hides, and rewind
    // and fast-forward hide. PlayLive shows play and hides both skip buttons.
    const bool playing = arrangement == Arrangement::Pause || arrangement == Arrangement::PauseLive;
    const bool live = arrangement == Arrangement::PlayLive || arrangement == Arrangement::PauseLive;
    play_.set_visible(!playing);
    pause_.set_visible(playing);
    rewind_.set_visible(!live);
    fastForward_.set_visible(!live);
}

void PlaybackBarView::setEnabled(const PlaybackBar::Enabled& enabled) {
    slider_.set_sensitive(enabled.slider);
    // Play and pause share one flag, since only one of them is visible at a time.
    play_.set_sensitive(enabled.playPause);
    pause_.set_sensitive(enabled.playPause);
    rewind_.set_sensitive(enabled.skip);
    fastForward_.set_sensitive(enabled.skip);
    currentTime_.set_sensitive(enabled.times);
    totalTime_.set_sensitive(enabled.times);
}

void PlaybackBarView::setCurrentTime(const std::string& text) { currentTime_.set_text(text); }

void PlaybackBarView::setTotalTime(const std::string& text) { totalTime_.set_text(text); }

void PlaybackBarView::setSliderValue(double value) {
    settingValue_ = true;
    slider_.set_value(value);
    settingValue_ = false;
}

} // namespace orbelle::ui::gtk
