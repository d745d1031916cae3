#pragma once

#include "ui/base/Toast.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/revealer.h>

namespace orbelle::ui::gtk {

// Transient messages at the bottom of the browser page: one at a time (a
// new one ends the one shown, not tapped), clicked or app.tap-toast to tap.
// Every message shown is logged:
//   toast "<title>" "<text>"
class ToastOverlay final : public Toast {
public:
    ToastOverlay();
    ~ToastOverlay() override;
    ToastOverlay(const ToastOverlay&) = delete;
    ToastOverlay& operator=(const ToastOverlay&) = delete;

    // Goes into an overlay above the page.
    Gtk::Widget& widget() { return revealer_; }

    void show(ToastMessage message, Completion completion = {}) override;
    // Taps the message on screen; false when none is.
    bool tap();
    bool showing() const { return showing_; }

private:
    void finish(bool tapped);

    Gtk::Revealer revealer_;
    Gtk::Box box_{Gtk::Orientation::VERTICAL};
    Gtk::Label title_;
    Gtk::Label text_;
    sigc::connection timer_;
    Completion completion_;
    bool showing_ = false;
};

} // namespace orbelle::ui::gtk
