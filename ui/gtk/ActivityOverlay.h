#pragma once

#include "ui/ActivityOverlay.h"

#include <gtkmm/box.h>
#include <gtkmm/spinner.h>

namespace orbelle::ui::gtk {

// A spinner over the page, without a label; the main window lays widget()
// over its pages.
class ActivityOverlay : public ui::ActivityOverlay {
public:
    ActivityOverlay();
    void show() override;
    void hide() override;
    Gtk::Widget& widget() { return box_; }

private:
    Gtk::Box box_;
    Gtk::Spinner spinner_;
};

} // namespace orbelle::ui::gtk
