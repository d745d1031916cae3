/*
 * Builds a full-size box holding a centred spinner and keeps it hidden; show starts the spinner
 * before revealing the box, and hide stops it as the box goes.
 */
#include "ui/gtk/GtkActivityOverlay.h"

namespace orbelle::ui::gtk {
namespace {
constexpr int kSpinnerSize = 48;
}

GtkActivityOverlay::GtkActivityOverlay() {
    box_.add_css_class("orbelle-overlay");
    box_.set_hexpand(true);
    box_.set_vexpand(true);
    spinner_.set_size_request(kSpinnerSize, kSpinnerSize);
    spinner_.set_halign(Gtk::Align::CENTER);
    spinner_.set_valign(Gtk::Align::CENTER);
    spinner_.set_hexpand(true);
    box_.append(spinner_);
    // Starts hidden, so the overlay covers nothing until show is called.
    box_.set_visible(false);
}

void GtkActivityOverlay::show() {
    spinner_.start();
    box_.set_visible(true);
}

void GtkActivityOverlay::hide() {
    spinner_.stop();
    box_.set_visible(false);
}

} // namespace orbelle::ui::gtk
