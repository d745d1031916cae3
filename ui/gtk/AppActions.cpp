/*
 * Turns the shell's action table into Gio simple actions on the application. Each row's parameter
 * kind picks the GVariant type the action takes, and on activation the variant is read back as an
 * ActionValue and handed to the row's run function. Accelerators are set by the action's
 * "app."-prefixed name.
 */
#include "ui/gtk/AppActions.h"

#include <giomm/simpleaction.h>
#include <gtkmm/application.h>

namespace orbelle::ui::gtk {

namespace {

// GVariant type strings: "i" a 32-bit signed integer, "x" a 64-bit signed integer, "s" a string.
const char* typeText(ActionParameter parameter) {
    switch (parameter) {
    case ActionParameter::None:
        return "";
    case ActionParameter::Int32:
        return "i";
    case ActionParameter::Int64:
        return "x";
    case ActionParameter::Text:
        return "s";
    }
    return "";
}

// The variant has the type install gave the action for this parameter, so each case reads that
// type; None gives std::monostate.
ActionValue valueOf(ActionParameter parameter, const Glib::VariantBase& variant) {
    switch (parameter) {
    case ActionParameter::None:
        break;
    case ActionParameter::Int32:
        return std::int32_t{Glib::VariantBase::cast_dynamic<Glib::Variant<gint32>>(variant).get()};
    case ActionParameter::Int64:
        return std::int64_t{Glib::VariantBase::cast_dynamic<Glib::Variant<gint64>>(variant).get()};
    case ActionParameter::Text:
        return std::string(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(variant).get());
    }
    return std::monostate{};
}

} // namespace

void AppActions::install(Gtk::Application& application, const std::vector<AppAction>& table) {
    for (const AppAction& row : table) {
        Glib::RefPtr<Gio::SimpleAction> action =
            row.parameter == ActionParameter::None
                ? Gio::SimpleAction::create(row.name)
                : Gio::SimpleAction::create(row.name, Glib::VariantType(typeText(row.parameter)));
        // The init-captures copy run and the parameter kind, so the handler does not keep a
        // reference into the table.
        action->signal_activate().connect(
            [run = row.run, parameter = row.parameter](const Glib::VariantBase& variant) {
                run(valueOf(parameter, variant));
            });
        application.add_action(action);
        if (!row.accelerators.empty()) {
            std::vector<Glib::ustring> accels(row.accelerators.begin(), row.accelerators.end());
            // Accelerators are keyed by the detailed name, and actions added to the application
            // live under the "app." prefix.
            application.set_accels_for_action("app." + row.name, accels);
        }
    }
}

void AppActions::installMenuShortcuts(Gtk::Application& application) {
    // A detailed name with a string target: Ctrl+comma activates "menu-select" with the parameter
    // "settings".
    application.set_accels_for_action("app.menu-select::settings", {"<Control>comma"});
}

} // namespace orbelle::ui::gtk
