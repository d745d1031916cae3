#pragma once

#include <gtkmm/box.h>
#include <gtkmm/popover.h>

#include <functional>
#include <string>
#include <vector>

namespace orbelle::ui::gtk {

// What a long press on the found-video row offers for the first found
// video V (made absolute) and the page S (the address field's text):
// "Copy" puts V on the clipboard, "Copy Website" puts S there, "Mail"
// opens the mail composer. Other activities ("Cast now") are added in
// front of them.
class SharePopover : public Gtk::Popover {
public:
    // Starts a program with this argument vector (never a shell).
    using Launcher = std::function<void(const std::vector<std::string>& arguments)>;
    static Launcher spawnLauncher();

    SharePopover(std::string videoAddress, std::string websiteAddress, Launcher launcher = spawnLauncher());

    // An activity above the built-in ones; the popover closes before it runs.
    void prependActivity(const std::string& title, std::function<void()> perform);
    // Runs the activity with this title as a click would; false when none.
    bool activate(const std::string& title);

private:
    void addActivity(const std::string& title, std::function<void()> perform, bool front);

    std::string videoAddress_;
    std::string websiteAddress_;
    Launcher launcher_;
    Gtk::Box activities_{Gtk::Orientation::VERTICAL, 2};
    std::vector<std::pair<std::string, std::function<void()>>> actions_;
};

} // namespace orbelle::ui::gtk
