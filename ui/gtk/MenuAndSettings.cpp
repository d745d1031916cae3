/*
 * Builds the settings page and the side menu's rows on top of the controllers that the menu wiring
 * makes, and puts both in the main window. It then keeps the menu's mark on whatever page comes on
 * top. The destructor tears this down in reverse order, so the controllers are detached only after
 * the views bound to them are gone.
 */
#include "ui/gtk/MenuAndSettings.h"

#include "ui/gtk/MainWindow.h"
#include "ui/gtk/MenuPanel.h"
#include "ui/gtk/SettingsPage.h"
#include "ui/settings/MenuController.h"
#include "ui/settings/SettingsController.h"
#include "ui/shell/MenuWiring.h"

namespace orbelle::ui::gtk {

namespace {
// The wiring makes the controllers before the pages bind to them.
MenuWiring& attached(MenuWiring& wiring, MainWindow& window, AlertPresenter& alerts,
                     app::IdleInhibitor& idleInhibitor) {
    wiring.attachMenuScreens({window, alerts, idleInhibitor});
    return wiring;
}
} // namespace

// Members start in declaration order, so wiring_ runs attached() first. That makes the controllers
// exist before settings_ and menu_ dereference the wiring's pointers to them.
MenuAndSettings::MenuAndSettings(MenuWiring& wiring, MainWindow& window, AlertPresenter& alerts,
                                 app::IdleInhibitor& idleInhibitor)
    : wiring_(attached(wiring, window, alerts, idleInhibitor)),
      window_(window),
      settings_(*wiring.settingsController()),
      menu_(*wiring.menuController()) {
    // The page is made, bound as the controller's view, and only then put in the window in place
    // of the settings page.
    settingsPage_ = std::make_unique<SettingsPage>(settings_);
    settings_.attachView(*settingsPage_);
    window.setPage(app::Page::Settings, settingsPage_->widget());

    // The panel is marked at once with the page already on top, because the listener only reports
    // later changes.
    menuPanel_ = std::make_unique<MenuPanel>(menu_, window.menuPanel());
    menuPanel_->markCurrent(window.top());
    window.setTopPageListener([panel = menuPanel_.get()](app::Page page) { panel->markCurrent(page); });
}

// The listener captures a raw pointer to the panel, so it is cleared before the panel is reset;
// otherwise a page change in between would reach a destroyed panel.
MenuAndSettings::~MenuAndSettings() {
    window_.setTopPageListener({});
    menuPanel_.reset();
    settingsPage_.reset();
    wiring_.detachMenuScreens();
}

} // namespace orbelle::ui::gtk
