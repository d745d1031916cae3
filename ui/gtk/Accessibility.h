#pragma once

#include <gtkmm/widget.h>

#include <string>

typedef struct _GtkWidget GtkWidget;

namespace orbelle::ui::gtk {

// What a screen reader says for a widget: a tooltip is not read as a name,
// and a label beside a control is not linked to it by itself.
void setAccessibleName(Gtk::Widget& widget, const std::string& name);
void setLabelledBy(Gtk::Widget& widget, Gtk::Widget& label);
// An icon button's tooltip, which is its name as well.
void setTooltipAndName(Gtk::Widget& widget, const std::string& text);
// Before the widget is shown: the role cannot change once it is on screen.
void setDialogRole(Gtk::Widget& window);
// Left out of the tree (a picture beside a text, a part of a named control);
// before the widget is shown, as a role.
void setPresentation(Gtk::Widget& widget);
// GTK 4.8 names what has no name after its type ("GtkImage", "gtkmm__GtkOverlay"),
// and a reader says that. Under root (its internal parts too): images and
// scroll bars leave the tree, empty labels and plain containers get an empty
// name, and unnamed buttons, menu buttons, lists, entries, text views and
// stack pages take their tooltip, placeholder or text, or the title of the
// page or window they are in. What setAccessibleName or setLabelledBy named
// keeps its name. Safe to run again on a tree that grew.
void nameUnnamedParts(GtkWidget* root);
// The same, for a tree not in a window yet: `title` is the page's.
void nameUnnamedParts(GtkWidget* root, const std::string& title);
// From now on, each menu the toolkit builds (a text's or the web view's
// context menu) is named, when it shows, after the control it opens from (the
// nearest one named with setAccessibleName or setLabelledBy, else its
// window's title), and its parts as nameUnnamedParts names them. Once, on
// the main thread.
void nameMenusWhenShown();

} // namespace orbelle::ui::gtk
