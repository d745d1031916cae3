#include "ui/gtk/MenuAndSettings.h"

#include "ui/gtk/MainWindow.h"
#include "ui/gtk/MenuPanel.h"
#include "ui/gtk/SettingsPage.h"
#include "ui/settings/MenuController.h"
#include "ui/settings/SettingsController.h"
#include "ui/shell/CompositionRoot.h"

namespace orbelle::ui::gtk {

namespace {
// The root makes the controllers before the pages bind to them.
CompositionRoot& attached(CompositionRoot& root, MainWindow& window, AlertPresenter& alerts,
                          app::IdleInhibitor& idleInhibitor) {
    root.attachMenuScreens({window, alerts, idleInhibitor});
    return root;
}
} // namespace

MenuAndSettings::MenuAndSettings(CompositionRoot& root, MainWindow& window, AlertPresenter& alerts,
                                 app::IdleInhibitor& idleInhibitor)
    : root_(attached(root, window, alerts, idleInhibitor)),
      window_(window),
      settings_(*root.settingsController()),
      menu_(*root.menuController()) {
    settingsPage_ = std::make_unique<SettingsPage>(settings_);
    settings_.attachView(*settingsPage_);
    window.setPage(app::Page::Settings, settingsPage_->widget());

    menuPanel_ = std::make_unique<MenuPanel>(menu_, window.menuPanel());
    menuPanel_->markCurrent(window.top());
    window.setTopPageListener([panel = menuPanel_.get()](app::Page page) { panel->markCurrent(page); });
}

MenuAndSettings::~MenuAndSettings() {
    window_.setTopPageListener({});
    menuPanel_.reset();
    settingsPage_.reset();
    root_.detachMenuScreens();
}

} // namespace orbelle::ui::gtk
