#pragma once

// The side menu and the settings screen put together: their pages in the
// window, bound to the controllers the menu wiring makes for them.
// Made once the window exists; lives as long as the window.

#include <memory>

namespace orbelle::app {
class IdleInhibitor;
} // namespace orbelle::app

namespace orbelle::ui {
class AlertPresenter;
class MenuWiring;
class MenuController;
class SettingsController;
} // namespace orbelle::ui

namespace orbelle::ui::gtk {

class MainWindow;
class MenuPanel;
class SettingsPage;

class MenuAndSettings {
public:
    MenuAndSettings(MenuWiring& wiring, MainWindow& window, AlertPresenter& alerts,
                    app::IdleInhibitor& idleInhibitor);
    ~MenuAndSettings();
    MenuAndSettings(const MenuAndSettings&) = delete;
    MenuAndSettings& operator=(const MenuAndSettings&) = delete;

    MenuController& menu() { return menu_; }
    SettingsController& settings() { return settings_; }

private:
    MenuWiring& wiring_;
    MainWindow& window_;
    SettingsController& settings_;
    MenuController& menu_;
    std::unique_ptr<SettingsPage> settingsPage_;
    std::unique_ptr<MenuPanel> menuPanel_;
};

} // namespace orbelle::ui::gtk
