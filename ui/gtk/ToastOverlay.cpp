/*
 * Shows one transient message at a time in a revealer that crossfades in at the bottom centre of
 * its overlay. show() fills the two labels and starts a timer. The timer, a click released on the
 * box, or tap() all end in finish(), which hides the revealer and passes the stored completion
 * whether the message was tapped.
 */
#include "ui/gtk/ToastOverlay.h"

#include "app/base/AppLog.h"

#include <glibmm/main.h>
#include <algorithm>
#include <gtkmm/gestureclick.h>

namespace orbelle::ui::gtk {
namespace {

constexpr char kLogTag[] = "toast";
constexpr unsigned kFadeMs = 200;

} // namespace

ToastOverlay::ToastOverlay() {
    revealer_.set_transition_type(Gtk::RevealerTransitionType::CROSSFADE);
    revealer_.set_transition_duration(kFadeMs);
    revealer_.set_halign(Gtk::Align::CENTER);
    revealer_.set_valign(Gtk::Align::END);
    // While hidden, the revealer takes no pointer events, so clicks reach the page under it;
    // show() and finish() switch this together with the visibility.
    revealer_.set_can_target(false);
    box_.add_css_class("orbelle-toast");
    // The theme's on-screen-display colours, the same in light and dark.
    box_.add_css_class("osd");
    title_.add_css_class("orbelle-toast-title");
    title_.set_wrap(true);
    text_.set_wrap(true);
    box_.append(title_);
    box_.append(text_);
    revealer_.set_child(box_);
    auto click = Gtk::GestureClick::create();
    click->signal_released().connect([this](int, double, double) { tap(); });
    box_.add_controller(click);
}

ToastOverlay::~ToastOverlay() {
    timer_.disconnect();
}

void ToastOverlay::show(ToastMessage message, Completion completion) {
    // A message already on screen ends as untapped: its completion runs with false before the new
    // one is stored.
    if (showing_)
        finish(false);
    APPLOGI("toast \"%s\" \"%s\"", message.title.c_str(), message.text.c_str());
    // Plain text: messages carry page addresses.
    title_.set_text(message.title);
    title_.set_visible(!message.title.empty());
    text_.set_text(message.text);
    if (message.black)
        box_.add_css_class("black");
    else
        box_.remove_css_class("black");
    completion_ = std::move(completion);
    showing_ = true;
    revealer_.set_can_target(true);
    revealer_.set_reveal_child(true);
    // At least one second, so a message asking for 0 or fewer seconds still stays for 1. The
    // callback returns false, so the timeout fires only once.
    timer_ = Glib::signal_timeout().connect_seconds(
        [this] {
            finish(false);
            return false;
        },
        static_cast<unsigned>(std::max(message.seconds, 1)));
}

bool ToastOverlay::tap() {
    if (!showing_)
        return false;
    finish(true);
    return true;
}

void ToastOverlay::finish(bool tapped) {
    timer_.disconnect();
    showing_ = false;
    revealer_.set_reveal_child(false);
    revealer_.set_can_target(false);
    // Moved out and cleared before it runs, so a completion that shows another message stores its
    // own completion and is not itself run twice.
    Completion completion = std::move(completion_);
    completion_ = {};
    if (completion)
        completion(tapped);
}

} // namespace orbelle::ui::gtk
