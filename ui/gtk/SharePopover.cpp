/*
 * Builds the share popover as a vertical column of flat buttons, each paired by title with an
 * action in actions_. A click looks its title up through activate, which closes the popover and
 * then runs the first matching action. Activities added in front are inserted at the start of both
 * the box and the list, so the two keep the same order. The mail activity hands an argument vector
 * to the injected launcher instead of starting a program itself.
 */
#include "ui/gtk/SharePopover.h"

#include "app/base/AppLog.h"
#include "app/base/Localization.h"
#include "ui/gtk/Accessibility.h"
#include "ui/browser/found/ItemSources.h"

#include <gdkmm/clipboard.h>
#include <glibmm/spawn.h>
#include <gtkmm/button.h>

namespace orbelle::ui::gtk {
namespace {

constexpr char kLogTag[] = "SharePopover";
constexpr char kTitle[] = "Share";

} // namespace

// Spawn failures are logged, not thrown, so a missing program does not raise an exception in a
// click handler.
SharePopover::Launcher SharePopover::spawnLauncher() {
    return [](const std::vector<std::string>& arguments) {
        try {
            // An empty working directory keeps the current one, and SEARCH_PATH looks up the first
            // argument in PATH.
            Glib::spawn_async("", arguments, Glib::SpawnFlags::SEARCH_PATH);
        } catch (const Glib::Error& error) {
            APPLOGE("cannot start %s: %s", arguments.empty() ? "" : arguments[0].c_str(), error.what());
        }
    };
}

SharePopover::SharePopover(std::string videoAddress, std::string websiteAddress, Launcher launcher)
    : videoAddress_(std::move(videoAddress)), websiteAddress_(std::move(websiteAddress)),
      launcher_(std::move(launcher)) {
    set_child(activities_);
    // Each action reads the address members when it runs.
    addActivity(app::tr("Copy"), [this] { get_clipboard()->set_text(videoAddress_); }, false);
    addActivity(app::tr("Copy Website"), [this] { get_clipboard()->set_text(websiteAddress_); }, false);
    addActivity(app::tr("Mail"), [this] { launcher_(ItemSources::mailCommand(videoAddress_, websiteAddress_)); },
                false);
    // A reader meets it as the row's share sheet, not as the toolkit's parts.
    setAccessibleName(*this, app::tr(kTitle));
    nameUnnamedParts(GTK_WIDGET(gobj()), app::tr(kTitle));
}

void SharePopover::prependActivity(const std::string& title, std::function<void()> perform) {
    addActivity(title, std::move(perform), true);
}

bool SharePopover::activate(const std::string& title) {
    // The first match wins, so with two equal titles the one added in front runs.
    for (const auto& [name, perform] : actions_) {
        if (name == title) {
            // The popover closes before the action runs.
            popdown();
            perform();
            return true;
        }
    }
    return false;
}

void SharePopover::addActivity(const std::string& title, std::function<void()> perform, bool front) {
    auto* button = Gtk::make_managed<Gtk::Button>(title);
    button->set_has_frame(false);
    // The click goes through activate by title, so it runs the first action with this title.
    button->signal_clicked().connect([this, title] { activate(title); });
    if (front) {
        activities_.prepend(*button);
        actions_.insert(actions_.begin(), {title, std::move(perform)});
    } else {
        activities_.append(*button);
        actions_.emplace_back(title, std::move(perform));
    }
}

} // namespace orbelle::ui::gtk
