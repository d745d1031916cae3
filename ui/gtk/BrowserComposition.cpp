#include "ui/gtk/BrowserComposition.h"

#include "app/AppDelegate.h"
#include "app/AppLog.h"
#include "app/Bundle.h"
#include "app/CheckNetworkPolicy.h"
#include "app/Localization.h"
#include "app/NetworkConditions.h"
#include "app/PlayerClient.h"
#include "app/ProductAddresses.h"
#include "app/WebServerSlot.h"
#include "browser/PageScripts.h"
#include "browser/WebKitSession.h"
#include "browser/WebKitView.h"
#include "browser/WebKitWebsiteData.h"
#include "ui/BrowserController.h"
#include "ui/FoundVideosController.h"
#include "ui/gtk/BrowserPage.h"
#include "ui/gtk/FoundVideoRowView.h"
#include "ui/gtk/MainWindow.h"
#include "ui/gtk/SharePopover.h"
#include "ui/gtk/ToastOverlay.h"

namespace orbelle::ui::gtk {
namespace {

constexpr char kLogTag[] = "BrowserComposition";

} // namespace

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
    joinPageScripts();
}

BrowserComposition::~BrowserComposition() {
    if (share_)
        share_->unparent();
    controller_->setPageVideosDropped({});
    delegate_.setBrowserScreen(nullptr);
}

void BrowserComposition::joinPageScripts() {
    row_ = Gtk::make_managed<FoundVideoRowView>();
    row_->set_hexpand(true);
    page_->bottomBar().append(*row_);
    page_->framesButton().set_size_request(-1, FoundVideos::kFramesBarHeight);

    app::AppDelegate* app = &delegate_;
    PlaylistCapture capture(delegate_.paths().documents(),
                            [app](std::string_view path, std::string_view query) -> std::optional<std::string> {
                                auto* slot = dynamic_cast<app::WebServerSlot*>(&app->webServer());
                                if (!slot || !slot->server())
                                    return std::nullopt;
                                return slot->server()->urlFor(app::AppDelegate::getIPAddress(), path, query);
                            });
    FoundVideoRowView* row = row_;
    foundVideos_ = std::make_unique<FoundVideosController>(
        *controller_, *toast_, std::move(capture),
        FoundVideosController::RowView{[row](const FoundVideoRow::Content& content) { row->show(content); },
                                       [row] { return row->detail(); }});
    controller_->setPageVideosDropped([this] { foundVideos_->reloadRow(); });
    row_->signalActivated().connect([this] { pickFoundVideo(); });
    row_->signalShareRequested().connect([this] { showSharePopover(); });
    foundVideos_->reloadRow();

    pageScripts_ = std::make_unique<browser::PageScripts>(
        session_->contentManager(), &app::Bundle::pageScript,
        [this](const std::string& name, ScriptValue body) { foundVideos_->handleMessage(name, body); });
    if (!pageScripts_->complete())
        APPLOGE("the page scripts are not all installed");
}

void BrowserComposition::showSharePopover() {
    const std::string video = foundVideos_->firstVideoAddress();
    if (video.empty())
        return;
    if (share_)
        share_->unparent();
    share_ = std::make_unique<SharePopover>(video, controller_->addressText());
    share_->prependActivity(app::tr("Cast now"), [this] { castNowFromShare(); });
    share_->set_parent(*row_);
    share_->popup();
}

void BrowserComposition::pickFoundVideo() {
    // The cast hand-off picks row 0 here once it is joined to this screen.
    APPLOGI("found video row picked");
}

void BrowserComposition::castNowFromShare() {
    // The cast hand-off casts the found video here once it is joined to this screen.
    APPLOGI("found video cast from the share popover");
}

void BrowserComposition::start() {
    controller_->start();
}

WebsiteData& BrowserComposition::websiteData() {
    return *websiteData_;
}

} // namespace orbelle::ui::gtk
