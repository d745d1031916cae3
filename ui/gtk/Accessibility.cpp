#include "ui/gtk/Accessibility.h"

#include <gtk/gtk.h>

namespace orbelle::ui::gtk {

void setAccessibleName(Gtk::Widget& widget, const std::string& name) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(), -1);
}

void setLabelledBy(Gtk::Widget& widget, Gtk::Widget& label) {
    gtk_accessible_update_relation(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_RELATION_LABELLED_BY, label.gobj(),
                                   nullptr, -1);
}

void setTooltipAndName(Gtk::Widget& widget, const std::string& text) {
    widget.set_tooltip_text(text);
    setAccessibleName(widget, text);
}

void setDialogRole(Gtk::Widget& window) {
    g_object_set(G_OBJECT(window.gobj()), "accessible-role", GTK_ACCESSIBLE_ROLE_DIALOG, nullptr);
}

} // namespace orbelle::ui::gtk
