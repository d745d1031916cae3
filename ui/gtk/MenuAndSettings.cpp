#include "ui/gtk/MenuAndSettings.h"

#include "app/shell/AppDelegate.h"
#include "app/base/AppLog.h"
#include "app/base/DeviceInfo.h"
#include "app/network/NetworkConditions.h"
#include "app/base/ProductAddresses.h"
#include "app/desktop/XdgEmailComposer.h"
#include "platform/linux/SystemInfo.h"
#include "ui/settings/MenuController.h"
#include "ui/settings/SettingsController.h"
#include "ui/gtk/MainWindow.h"
#include "ui/gtk/MenuPanel.h"
#include "ui/gtk/SettingsPage.h"

#include <gio/gio.h>

namespace orbelle::ui::gtk {

namespace {
constexpr char kLogTag[] = "menu";

void openUri(const std::string& uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        APPLOGW("could not open %s: %s", uri.c_str(), error->message);
        g_error_free(error);
    }
}
} // namespace

MenuAndSettings::MenuAndSettings(app::AppDelegate& delegate, MainWindow& window, AlertPresenter& alerts,
                                 app::IdleInhibitor& idleInhibitor)
    : delegate_(delegate), window_(window), mail_(std::make_unique<app::XdgEmailComposer>()) {
    auto defaultHomepage = [&delegate](int type) { return delegate.defaultHomepage(type); };

    settings_ = std::make_unique<SettingsController>(SettingsServices{
        delegate.settings(), delegate.notifications(), idleInhibitor, delegate.analytics(), alerts,
        delegate.mainQueue(), defaultHomepage, app::product::siteBase()});
    settingsPage_ = std::make_unique<SettingsPage>(*settings_);
    settings_->attachView(*settingsPage_);
    window.setPage(app::Page::Settings, settingsPage_->widget());

    MenuServices services{window,
                          alerts,
                          *mail_,
                          [&delegate] { return delegate.browserViewController(); },
                          defaultHomepage,
                          app::product::reviewAddress(),
                          &app::DeviceInfo::canOpenScheme,
                          &openUri,
                          app::product::kSupportEmail,
                          delegate.version(),
                          [&delegate] {
                              app::NetworkConditions& conditions = delegate.networkConditions();
                              conditions.refresh();
                              app::DeviceReport::Facts facts;
                              facts.deviceName = delegate.deviceName();
                              facts.systemName = tideplay::getOSName();
                              facts.systemVersion = tideplay::getOSVersion();
                              facts.ipAddress = app::AppDelegate::getIPAddress();
                              facts.usingVpn = conditions.isUsingVPN();
                              facts.lowDataMode = conditions.isConstrained();
                              facts.lowPowerMode = conditions.isLowPowerMode();
                              facts.addresses = app::AppDelegate::getIPAddresses();
                              return facts;
                          },
                          delegate.paths().crashReport()};
    MenuHandoffs handoffs;
    handoffs.settings = [this](const std::string& address) { settings_->setCurrentPage(address); };
    menu_ = std::make_unique<MenuController>(std::move(services), std::move(handoffs));
    menuPanel_ = std::make_unique<MenuPanel>(*menu_, window.menuPanel());
    menuPanel_->markCurrent(window.top());
    window.setTopPageListener([panel = menuPanel_.get()](app::Page page) { panel->markCurrent(page); });
    delegate.setFeedbackHook(menu_.get());
}

MenuAndSettings::~MenuAndSettings() {
    delegate_.setFeedbackHook(nullptr);
    window_.setTopPageListener({});
}

} // namespace orbelle::ui::gtk
