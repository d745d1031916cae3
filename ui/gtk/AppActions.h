#pragma once

#include "ui/shell/AppActionTable.h"

#include <vector>

namespace Gtk {
class Application;
}

namespace orbelle::ui::gtk {

// The action table's rows as the toolkit's actions.
class AppActions {
public:
    // Adds every row to the application as a Gio::SimpleAction of the
    // row's parameter type, with its accelerators.
    static void install(Gtk::Application& application, const std::vector<AppAction>& table);
    // Keys that pick a menu page: Ctrl+, for the settings, as desktop
    // programs have it.
    static void installMenuShortcuts(Gtk::Application& application);
};

} // namespace orbelle::ui::gtk
