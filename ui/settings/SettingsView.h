#pragma once

#include <optional>
#include <string>

namespace orbelle::ui {

enum class SettingsSwitch { Gai, Autolock, Autoconnect, Adblock, Playbar, FakeUserAgent };
enum class SettingsButton { UpdateAdblocker, ClearCache, DeleteCookies };

// The settings screen as its controller sees it. What the controller sets
// here never comes back as a user's change. Main thread only.
class SettingsView {
public:
    virtual ~SettingsView() = default;

    virtual void setSwitch(SettingsSwitch which, bool on) = 0;
    // 0, 1 or 2: 10, 20 or 30 seconds.
    virtual void selectIntervalSegment(int segment) = 0;
    virtual void setHomepageText(const std::string& text) = 0;
    virtual std::string homepageText() const = 0;
    // Editing starts with the field focused and ends when it loses focus.
    virtual void beginHomepageEditing() = 0;
    virtual void endHomepageEditing() = 0;
    virtual void setVersionText(const std::string& text) = 0;
    virtual void setSyncFolderText(const std::string& text) = 0;
    // Disabled, showing the busy title; or enabled with its own title (none).
    virtual void setButtonBusy(SettingsButton which, std::optional<std::string> busyTitle) = 0;
    // The list update's progress bar, hidden when none.
    virtual void setUpdateProgress(std::optional<double> fraction) = 0;
};

} // namespace orbelle::ui
