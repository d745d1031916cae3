#pragma once

#include "ui/base/ActivityOverlay.h"

#include <gtkmm/box.h>
#include <gtkmm/spinner.h>

namespace orbelle::ui::gtk {

// A spinner over the page, without a label; the main window lays widget()
// over its pages.
class GtkActivityOverlay : public ui::ActivityOverlay {
public:
    GtkActivityOverlay();
    void show() override;
    void hide() override;
    Gtk::Widget& widget() { return box_; }

private:
    Gtk::Box box_;
    Gtk::Spinner spinner_;
};

} // namespace orbelle::ui::gtk
