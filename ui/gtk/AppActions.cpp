#include "ui/gtk/AppActions.h"

#include <giomm/simpleaction.h>
#include <gtkmm/application.h>

namespace orbelle::ui::gtk {

std::vector<AppAction> AppActions::shellTable(ShellCommands commands) {
    return {
        {"quit", "", {"<Control>q"}, [quit = commands.quit](const Glib::VariantBase&) { quit(); }},
        {"toggle-menu", "", {"F9"}, [toggle = commands.toggleMenu](const Glib::VariantBase&) { toggle(); }},
        {"alert-answer", "i", {},
         [answer = commands.answerAlert](const Glib::VariantBase& parameter) {
             answer(Glib::VariantBase::cast_dynamic<Glib::Variant<int>>(parameter).get());
         }},
    };
}

std::vector<AppAction> AppActions::introTable(std::function<void()> introButton) {
    return {
        {"intro-button", "", {}, [tap = std::move(introButton)](const Glib::VariantBase&) { tap(); }},
    };
}

void AppActions::install(Gtk::Application& application, const std::vector<AppAction>& table) {
    for (const AppAction& row : table) {
        Glib::RefPtr<Gio::SimpleAction> action =
            row.parameterType.empty()
                ? Gio::SimpleAction::create(row.name)
                : Gio::SimpleAction::create(row.name, Glib::VariantType(row.parameterType));
        action->signal_activate().connect(row.run);
        application.add_action(action);
        if (!row.accelerators.empty()) {
            std::vector<Glib::ustring> accels(row.accelerators.begin(), row.accelerators.end());
            application.set_accels_for_action("app." + row.name, accels);
        }
    }
}

} // namespace orbelle::ui::gtk
