#pragma once

// The side menu and the settings screen put together over the application
// delegate: the controllers, their pages in the window, the mail program,
// and the feedback hook the delegate hands to other screens. Made once the
// window exists; lives as long as the window.

#include <memory>

namespace orbelle::app {
class AppDelegate;
class IdleInhibitor;
class XdgEmailComposer;
} // namespace orbelle::app

namespace orbelle::ui {
class AlertPresenter;
class MenuController;
class SettingsController;
} // namespace orbelle::ui

namespace orbelle::ui::gtk {

class MainWindow;
class MenuPanel;
class SettingsPage;

class MenuAndSettings {
public:
    MenuAndSettings(app::AppDelegate& delegate, MainWindow& window, AlertPresenter& alerts,
                    app::IdleInhibitor& idleInhibitor);
    ~MenuAndSettings();
    MenuAndSettings(const MenuAndSettings&) = delete;
    MenuAndSettings& operator=(const MenuAndSettings&) = delete;

    MenuController& menu() { return *menu_; }
    SettingsController& settings() { return *settings_; }

private:
    app::AppDelegate& delegate_;
    MainWindow& window_;
    std::unique_ptr<app::XdgEmailComposer> mail_;
    std::unique_ptr<SettingsController> settings_;
    std::unique_ptr<SettingsPage> settingsPage_;
    std::unique_ptr<MenuController> menu_;
    std::unique_ptr<MenuPanel> menuPanel_;
};

} // namespace orbelle::ui::gtk
