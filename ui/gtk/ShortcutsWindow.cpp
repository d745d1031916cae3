#include "ui/gtk/ShortcutsWindow.h"

#include "app/base/Resources.h"
#include "ui/gtk/Accessibility.h"

#include <gtkmm/applicationwindow.h>

#include <string>

namespace orbelle::ui::gtk {
namespace {
constexpr char kShowAction[] = "show-help-overlay";
// Where GtkApplication looks for it, and its id there.
constexpr char kDescription[] = "/gtk/help-overlay.ui";
constexpr char kObjectId[] = "help_overlay";
} // namespace

ShortcutsWindow::~ShortcutsWindow() {
    if (parent_) {
        g_action_map_remove_action(G_ACTION_MAP(parent_), kShowAction);
        g_clear_weak_pointer(&parent_);
    }
    if (window_) {
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_window_destroy(GTK_WINDOW(window_));
    }
}

void ShortcutsWindow::attach(Gtk::ApplicationWindow& parent) {
    // Replacing it destroys the one it had.
    gtk_application_window_set_help_overlay(parent.gobj(), nullptr);
    g_set_weak_pointer(&parent_, parent.gobj());
    // In place of GtkApplication's, which shows its hidden copy; its Ctrl+?
    // stays bound to the name.
    parent.add_action(kShowAction, [this] { present(); });
}

void ShortcutsWindow::present() {
    if (window_) {
        gtk_window_present(GTK_WINDOW(window_));
        return;
    }
    const std::string description = std::string(app::Resources::kResourceBase) + kDescription;
    GtkBuilder* builder = gtk_builder_new_from_resource(description.c_str());
    window_ = GTK_WIDGET(gtk_builder_get_object(builder, kObjectId));
    // GTK holds the window from here until it is destroyed.
    g_object_unref(builder);
    gtk_window_set_transient_for(GTK_WINDOW(window_), parent_ ? GTK_WINDOW(parent_) : nullptr);
    nameUnnamedParts(window_);
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         static_cast<ShortcutsWindow*>(self)->window_ = nullptr;
                     }),
                     this);
    gtk_window_present(GTK_WINDOW(window_));
}

} // namespace orbelle::ui::gtk
