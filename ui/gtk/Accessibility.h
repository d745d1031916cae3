#pragma once

#include <gtkmm/widget.h>

#include <string>

namespace orbelle::ui::gtk {

// What a screen reader says for a widget: a tooltip is not read as a name,
// and a label beside a control is not linked to it by itself.
void setAccessibleName(Gtk::Widget& widget, const std::string& name);
void setLabelledBy(Gtk::Widget& widget, Gtk::Widget& label);
// An icon button's tooltip, which is its name as well.
void setTooltipAndName(Gtk::Widget& widget, const std::string& text);
// Before the widget is shown: the role cannot change once it is on screen.
void setDialogRole(Gtk::Widget& window);

} // namespace orbelle::ui::gtk
