#pragma once

#include <glibmm/variant.h>

#include <functional>
#include <string>
#include <vector>

namespace Gtk {
class Application;
}

namespace orbelle::ui::gtk {

// One row of the application's action table. Every user command a test
// must trigger is such an action: GApplication exports them on the session
// bus (org.gtk.Actions), and shortcuts are bound to them here.
struct AppAction {
    // Without the "app." prefix.
    std::string name;
    // GVariant type text of the parameter ("i"), empty for none.
    std::string parameterType;
    std::vector<std::string> accelerators;
    // Gets the parameter (an empty VariantBase when the action takes none).
    std::function<void(const Glib::VariantBase&)> run;
};

// The commands behind the shell's own rows.
struct ShellCommands {
    std::function<void()> quit;
    std::function<void()> toggleMenu;
    // Presses button `index` of the alert on top.
    std::function<void(int index)> answerAlert;
};

class AppActions {
public:
    // The shell's rows: app.quit (Ctrl+Q), app.toggle-menu (F9),
    // app.alert-answer (i). Later screens add rows of their own.
    static std::vector<AppAction> shellTable(ShellCommands commands);
    // app.intro-button: a tap on the introduction's button (nothing when no
    // introduction is shown).
    static std::vector<AppAction> introTable(std::function<void()> introButton);
    // Adds every row to the application, with its accelerators.
    static void install(Gtk::Application& application, const std::vector<AppAction>& table);
};

} // namespace orbelle::ui::gtk
