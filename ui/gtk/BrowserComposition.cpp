#include "ui/gtk/BrowserComposition.h"

#include "app/shell/AppDelegate.h"
#include "app/base/AppSettings.h"
#include "app/base/AppLog.h"
#include "app/base/Resources.h"
#include "app/network/CheckNetworkPolicy.h"
#include "app/cast/CastSession.h"
#include "app/base/DeviceInfo.h"
#include "AdBlocker/AdBlocker.h"
#include "app/base/Localization.h"
#include "app/network/NetworkConditions.h"
#include "app/cast/PlayerClient.h"
#include "app/base/ProductAddresses.h"
#include "browser/PageScripts.h"
#include "browser/WebKitContentRuleStore.h"
#include "browser/WebKitSession.h"
#include "browser/WebKitView.h"
#include "browser/WebKitWebsiteData.h"
#include "ui/browser/BrowserController.h"
#include "ui/browser/BrowserHandoffPage.h"
#include "ui/browser/BrowserNavigation.h"
#include "ui/browser/CastEventRouter.h"
#include "ui/cast/CastPicker.h"
#include "ui/browser/ContentRules.h"
#include "ui/cast/DelegateHandoffServices.h"
#include "ui/cast/VideoHandoff.h"
#include "ui/browser/FoundVideosController.h"
#include "ui/browser/NetworkWarnings.h"
#include "ui/cast/MediaControls.h"
#include "ui/gtk/BrowserPage.h"
#include "ui/gtk/FoundVideoRowView.h"
#include "ui/gtk/MainWindow.h"
#include "ui/gtk/PlaybackBarView.h"
#include "ui/gtk/SharePopover.h"
#include "ui/gtk/ToastOverlay.h"
#include "ui/shell/CompositionRoot.h"

#include <giomm/application.h>
#include <gtkmm/application.h>

namespace orbelle::ui::gtk {
namespace {
constexpr char kLogTag[] = "shell";
} // namespace

BrowserComposition::BrowserComposition(CompositionRoot& root, AlertPresenter& alerts, MainWindow& window)
    : root_(root), delegate_(root.delegate()), window_(window) {
    app::AppDelegate& delegate = delegate_;
    const app::AppPaths& paths = delegate.paths();
    session_ = std::make_unique<browser::WebKitSession>(
        browser::WebKitSession::Folders{paths.webData(), paths.cacheDir() + "/webkit"}, delegate.userAgent());
    mainView_ = session_->createView();
    toast_ = std::make_unique<ToastOverlay>();
    page_ = std::make_unique<BrowserPage>(mainView_->widget());
    page_->addOverlay(toast_->widget());
    contentRuleStore_ =
        std::make_unique<browser::WebKitContentRuleStore>(paths.contentRules(), session_->contentManager());
    contentRules_ = std::make_unique<ContentRules>(
        *contentRuleStore_, *toast_,
        ContentRules::Sources{
            [documents = paths.documents()] {
                return browser::WebKitContentRuleStore::readSource(documents + "/easylist.json");
            },
            [] { return app::Resources::text("lists/nocoin.json"); },
            [settings = &delegate.settings()] { return settings->boolValue(app::setting::kAdblocker); }});
    contentRules_->start(delegate.notifications());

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

    app::CastSession& session = root.castSession();
    controller_->attachCast(&session);
    BrowserController* screen = controller_.get();
    ActivityOverlay* activity = &window.activityOverlay();
    // One row shows the first found video: it is redrawn, and it is the
    // one selected.
    auto redrawRow = [this] {
        if (foundVideos_)
            foundVideos_->reloadRow();
    };
    handoffPage_ = std::make_unique<BrowserHandoffPage>(
        *controller_, BrowserHandoffPage::Hooks{redrawRow, redrawRow, [activity] { activity->hide(); }});
    root.attachCastScreens(CompositionRoot::CastScreens{
        alerts, *handoffPage_, [&window] { return window.top() == app::Page::Browser; },
        [screen] { screen->openSettings(); }});
    joinNavigation();
    castEvents_ = std::make_unique<CastEventRouter>(CastEventRouter::Views{
        [this] { controller_->updateButtonStates(); },
        [this] {
            if (foundVideos_)
                foundVideos_->reloadRow();
        },
        [this] { mediaControls().updateTableViewPrepare(); },
        [this] { mediaControls().bar().resetInterfaceElements(); },
        [this] { mediaControls().bar().redraw(); },
        [this] { videoHandoff().showLoadQuestion(); },
        [this](const app::CastEvent& event) { showCastOverlay(event); },
    });
    CastEventRouter* router = castEvents_.get();
    session.setEventHandler([this, router](const app::CastEvent& event) {
        showConnectedTv();
        router->route(event);
    });
    CastPicker* picker = &castPicker();
    page_->castButton().signal_clicked().connect([picker] { picker->chooseDevice(); });
    page_->castNoneButton().signal_clicked().connect([picker] { picker->showNoCastDevice(); });
    controller_->setSheetHooks({[this] { videoHandoff().castNowFromActivity(); },
                                [this] { castPicker().showNotConnected(); }});
    app::NeighbourProbe* probe = &root.neighbourProbe();
    networkWarnings_ = std::make_unique<NetworkWarnings>(
        *controller_, delegate.notifications(),
        NetworkWarnings::Hooks{[&root] { return root.wifiAddress(); },
                               [probe](const std::string& own, std::function<void(bool)> completion) {
                                   probe->probe(own, std::move(completion));
                               },
                               [app] { return app->checkNetworkPolicy().isConstrained(); },
                               [app] { return app->checkNetworkPolicy().isUsingVPN(); },
                               [&window] { return window.top() == app::Page::Browser; }});
    window.setPage(app::Page::Browser, page_->widget());
    delegate.setBrowserScreen(controller_.get());
    joinPageScripts();
    joinMediaControls();
}

BrowserComposition::~BrowserComposition() {
    if (playbackBar_)
        playbackBar_->setController(nullptr);
    controller_->setMediaControls(nullptr);
    root_.detachMediaViews();
    controller_->closePopup();
    controller_->setNavigation(nullptr);
    root_.castSession().setEventHandler({});
    root_.detachCastScreens();
    controller_->attachCast(nullptr);
    if (share_)
        share_->unparent();
    controller_->setPageVideosDropped({});
    controller_->setPageTitleChanged({});
    controller_->setAddressChanged({});
    controller_->setSheetHooks({});
    delegate_.setBrowserScreen(nullptr);
}

void BrowserComposition::joinNavigation() {
    app::AppDelegate* app = &delegate_;
    app::HostResolver* resolver = &root_.hostResolver();
    CastPicker* picker = &castPicker();
    BrowserController* screen = controller_.get();
    browser::WebKitSession* session = session_.get();
    browser::WebKitView* main = mainView_.get();
    navigation_ = std::make_unique<BrowserNavigation>(
        *controller_, *toast_,
        BrowserNavigation::Services{
            [](const std::string& scheme) { return app::DeviceInfo::canOpenScheme(scheme); },
            [](const std::string& uri) {
                GError* error = nullptr;
                if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
                    return true;
                APPLOGW("no program took the address: %s", error ? error->message : "");
                if (error)
                    g_error_free(error);
                return false;
            },
            [] { return app::DeviceInfo::canOpenScheme("mailto"); },
            [app] { return app->settings().boolValue(app::setting::kAdblocker); },
            [](const std::string& url) { return adblock::AdBlocker::sharedInstance().examineURL(url); },
            [](const std::string& host) { return adblock::AdBlocker::sharedInstance().examineHost(host); },
            [](const std::vector<std::string>& addresses) {
                return adblock::AdBlocker::sharedInstance().examineIPs(addresses);
            },
            [resolver](const std::string& host, std::function<void(std::vector<std::string>)> done) {
                resolver->resolve(host, std::move(done));
            },
            [app] { return app->navigator(); },
            [app] { return app->feedbackHook(); },
            [screen] { return !screen->castState().devices.empty(); },
            [picker] { picker->chooseDevice(); },
            [picker] { picker->showNoCastDevice(); },
            [session, main]() -> std::unique_ptr<WebView> { return session->createPopup(*main); },
        });
    controller_->setNavigation(navigation_.get());
}

void BrowserComposition::joinPageScripts() {
    row_ = Gtk::make_managed<FoundVideoRowView>();
    row_->set_hexpand(true);
    page_->bottomBar().append(*row_);
    page_->framesButton().set_size_request(-1, FoundVideos::kFramesBarHeight);

    app::AppDelegate* app = &delegate_;
    PlaylistCapture capture(delegate_.paths().documents(),
                            [app](std::string_view path, std::string_view query) -> std::optional<std::string> {
                                return app->webServer().urlFor(app::AppDelegate::getIPAddress(), path, query);
                            });
    FoundVideoRowView* row = row_;
    foundVideos_ = std::make_unique<FoundVideosController>(
        *controller_, *toast_, std::move(capture),
        FoundVideosController::RowView{[row](const FoundVideoRow::Content& content) { row->show(content); },
                                       [row] { return row->detail(); }});
    controller_->setPageVideosDropped([this] { foundVideos_->reloadRow(); });
    controller_->setPageTitleChanged([this] { foundVideos_->pageTitleChanged(); });
    controller_->setAddressChanged([this] { foundVideos_->addressChanged(); });
    row_->signalActivated().connect([this] { pickFoundVideo(); });
    row_->signalShareRequested().connect([this] { showSharePopover(); });
    foundVideos_->reloadRow();

    pageScripts_ = std::make_unique<browser::PageScripts>(
        session_->contentManager(), &app::Resources::pageScript,
        [this](const std::string& name, ScriptValue body) { foundVideos_->handleMessage(name, body); });
    if (!pageScripts_->complete())
        APPLOGE("the page scripts are not all installed");
}

void BrowserComposition::joinMediaControls() {
    playbackBar_ = Gtk::make_managed<PlaybackBarView>();
    playbackBar_->set_visible(false);
    page_->bottomBar().append(*playbackBar_);
    PlaybackBarView* bar = playbackBar_;
    FoundVideoRowView* row = row_;
    Gtk::ApplicationWindow* window = &window_.window();
    MediaControls& media = root_.attachMediaViews(CompositionRoot::MediaViews{
        *playbackBar_,
        [bar](bool shown) { bar->set_visible(shown); },
        [this, row](bool shown) {
            row->set_visible(shown);
            if (shown && foundVideos_)
                foundVideos_->reloadRow();
        },
        [] {
            // The same way back as a second start: the lifecycle runs too.
            // (A hidden window may no longer name its application.)
            if (const auto application = Gio::Application::get_default())
                application->activate();
        },
        [window] {
            // The application's own way out.
            if (const auto application = window->get_application())
                application->activate_action("quit");
        },
    });
    playbackBar_->setController(&media.bar());
    controller_->setMediaControls(&media);
}

app::CastSession& BrowserComposition::castSession() {
    return root_.castSession();
}

CastPicker& BrowserComposition::castPicker() {
    return *root_.castPicker();
}

VideoHandoff& BrowserComposition::videoHandoff() {
    return *root_.videoHandoff();
}

MediaControls& BrowserComposition::mediaControls() {
    return *root_.mediaControls();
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

void BrowserComposition::pickFoundVideo() { videoHandoff().pick(0); }

void BrowserComposition::castNowFromShare() { videoHandoff().castNowFromActivity(); }

void BrowserComposition::start() {
    controller_->start();
    networkWarnings_->start();
    // The bottom bar's first choice, as the screen appears.
    mediaControls().updateTableViewPrepare();
    root_.castSession().start();
    root_.castSession().autoconnect();
}

void BrowserComposition::showConnectedTv() {
    const app::CastState& cast = root_.castSession().state();
    window_.setConnectedTv(cast.isConnected && cast.selectedPlayer ? std::optional(cast.selectedPlayer->name())
                                                                    : std::nullopt);
}

void BrowserComposition::showCastOverlay(const app::CastEvent& event) {
    const auto overlay = castPicker().onEvent(event);
    if (!overlay)
        return;
    toast_->show({overlay->title, overlay->message, static_cast<int>(overlay->duration.count())},
                 [this, event](bool tapped) {
                     if (event.kind == app::CastEvent::Kind::ConnectionError)
                         root_.castSession().connectionErrorDismissed();
                     if (tapped)
                         castPicker().overlayTapped(event);
                 });
}

WebsiteData& BrowserComposition::websiteData() {
    return *websiteData_;
}

} // namespace orbelle::ui::gtk
