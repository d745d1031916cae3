#include "ui/gtk/BrowserComposition.h"

#include "app/AppDelegate.h"
#include "app/CheckNetworkPolicy.h"
#include "app/NetworkConditions.h"
#include "app/PlayerClient.h"
#include "app/ProductAddresses.h"
#include "browser/WebKitSession.h"
#include "browser/WebKitView.h"
#include "browser/WebKitWebsiteData.h"
#include "ui/BrowserController.h"
#include "ui/gtk/BrowserPage.h"
#include "ui/gtk/MainWindow.h"
#include "ui/gtk/ToastOverlay.h"

namespace orbelle::ui::gtk {

BrowserComposition::BrowserComposition(app::AppDelegate& delegate, AlertPresenter& alerts, MainWindow& window)
    : delegate_(delegate) {
    const app::AppPaths& paths = delegate.paths();
    session_ = std::make_unique<browser::WebKitSession>(
        browser::WebKitSession::Folders{paths.webData(), paths.cacheDir() + "/webkit"}, delegate.userAgent());
    mainView_ = session_->createView();
    toast_ = std::make_unique<ToastOverlay>();
    page_ = std::make_unique<BrowserPage>(mainView_->widget());
    page_->addOverlay(toast_->widget());

    app::AppDelegate* app = &delegate;
    controller_ = std::make_unique<BrowserController>(
        BrowserController::Dependencies{
            delegate.mainQueue(),
            delegate.settings(),
            delegate.notifications(),
            alerts,
            [app] { return app->navigator(); },
            [app](int type) { return app->defaultHomepage(type); },
            delegate.userAgent(),
            [app] { return app->networkConditions().isLowPowerMode(); },
            [app] { app->playerClient().search(); },
            [app] { app->playerClient().resume(); },
            [app] { app->playerClient().close(); },
            [app] { app->checkNetworkPolicy().checkWithFirstRun(false); },
            app::product::kSearchHost,
            app::product::startPageFolders(),
            app::product::kVideoSiteHostSuffix,
            app::product::kVideoSiteWwwHost,
        },
        *page_, *mainView_);
    page_->setController(*controller_);
    websiteData_ = std::make_unique<browser::WebKitWebsiteData>(*session_);
    window.setPage(app::Page::Browser, page_->widget());
    delegate.setBrowserScreen(controller_.get());
}

BrowserComposition::~BrowserComposition() {
    delegate_.setBrowserScreen(nullptr);
}

void BrowserComposition::start() {
    controller_->start();
}

WebsiteData& BrowserComposition::websiteData() {
    return *websiteData_;
}

} // namespace orbelle::ui::gtk
