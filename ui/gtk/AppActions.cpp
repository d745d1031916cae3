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

std::vector<AppAction> AppActions::browserTable(BrowserCommands commands) {
    auto plain = [](std::function<void()> run) {
        return [run = std::move(run)](const Glib::VariantBase&) { run(); };
    };
    return {
        {"open-url", "s", {},
         [open = commands.openUrl](const Glib::VariantBase& parameter) {
             open(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(parameter).get());
         }},
        {"go-back", "", {"<Alt>Left"}, plain(commands.goBack)},
        {"go-forward", "", {"<Alt>Right"}, plain(commands.goForward)},
        {"reload", "", {"<Control>r", "F5"}, plain(commands.reload)},
        {"stop-loading", "", {"Escape"}, plain(commands.stopLoading)},
        {"go-home", "", {"<Alt>Home"}, plain(commands.goHome)},
        {"open-frames", "", {}, plain(commands.openFrames)},
        {"search", "", {"<Control>l"}, plain(commands.search)},
        {"tap-toast", "", {}, plain(commands.tapToast)},
    };
}

std::vector<AppAction> AppActions::localMediaTable(std::function<void(const std::string& path)> castFile) {
    return {
        {"cast-file", "s", {},
         [castFile = std::move(castFile)](const Glib::VariantBase& parameter) {
             castFile(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(parameter).get());
         }},
    };
}

std::vector<AppAction> AppActions::castTable(CastCommands commands) {
    return {
        {"connect-device", "", {}, [run = commands.connectDevice](const Glib::VariantBase&) { run(); }},
        {"disconnect", "", {}, [run = commands.disconnect](const Glib::VariantBase&) { run(); }},
        {"cast-video", "i", {},
         [cast = commands.castVideo](const Glib::VariantBase& parameter) {
             cast(Glib::VariantBase::cast_dynamic<Glib::Variant<int>>(parameter).get());
         }},
    };
}

std::vector<AppAction> AppActions::playbackTable(PlaybackCommands commands) {
    auto plain = [](std::function<void()> run) {
        return [run = std::move(run)](const Glib::VariantBase&) { run(); };
    };
    return {
        {"play", "", {}, plain(commands.play)},
        {"pause", "", {}, plain(commands.pause)},
        {"seek", "x", {},
         [seek = commands.seek](const Glib::VariantBase& parameter) {
             seek(Glib::VariantBase::cast_dynamic<Glib::Variant<gint64>>(parameter).get());
         }},
        {"fast-forward", "", {}, plain(commands.fastForward)},
        {"rewind", "", {}, plain(commands.rewind)},
        {"stop-cast", "", {}, plain(commands.stopCast)},
    };
}

std::vector<AppAction> AppActions::menuTable(MenuCommands commands) {
    return {
        {"menu-select", "s", {},
         [select = commands.select](const Glib::VariantBase& parameter) {
             select(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(parameter).get());
         }},
        {"send-feedback", "", {}, [send = commands.sendFeedback](const Glib::VariantBase&) { send(); }},
        {"update-adblocker", "", {}, [update = commands.updateAdblocker](const Glib::VariantBase&) { update(); }},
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

void AppActions::installMenuShortcuts(Gtk::Application& application) {
    application.set_accels_for_action("app.menu-select::settings", {"<Control>comma"});
}

} // namespace orbelle::ui::gtk
