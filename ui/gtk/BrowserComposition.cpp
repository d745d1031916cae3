#include "ui/gtk/BrowserComposition.h"

#include "app/shell/AppDelegate.h"
#include "app/base/AppSettings.h"
#include "app/base/AppLog.h"
#include "app/base/Resources.h"
#include "app/network/CheckNetworkPolicy.h"
#include "app/cast/CastSession.h"
#include "app/shell/DelegateCastEnvironment.h"
#include "app/cast/HandoffRequests.h"
#include "app/network/HostResolver.h"
#include "app/base/DeviceInfo.h"
#include "AdBlocker/AdBlocker.h"
#include "app/network/HttpFetch.h"
#include "app/desktop/MprisService.h"
#include "app/shell/SilentPlayer.h"
#include "app/base/Localization.h"
#include "app/network/NeighbourProbe.h"
#include "app/network/NetworkConditions.h"
#include "app/cast/PlayerClient.h"
#include "app/base/ProductAddresses.h"
#include "streaming/LocalWebServer.h"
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

#include <giomm/application.h>
#include <giomm/resource.h>
#include <glibmm/convert.h>
#include <gtkmm/application.h>

#include <filesystem>
#include <fstream>

namespace orbelle::ui::gtk {
namespace {
constexpr char kLogTag[] = "shell";
constexpr char kNowPlayingIcon[] = "NowPlayingIcon.png";

// Copies a bundled resource into a file; false when it could not.
bool writeResource(const std::string& resource, const std::string& target) {
    try {
        const auto bytes = Gio::Resource::lookup_data_global(std::string(app::Resources::kResourceBase) + "/" + resource);
        gsize size = 0;
        const auto* data = static_cast<const char*>(bytes->get_data(size));
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(target).parent_path(), error);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(data, static_cast<std::streamsize>(size));
        return static_cast<bool>(out);
    } catch (const Glib::Error& error) {
        APPLOGW("%s missing from the bundle: %s", resource.c_str(), error.what());
        return false;
    }
}
} // namespace

std::string BrowserComposition::nowPlayingIconUri(const std::string& folder) {
    std::string path = std::string(ORBELLE_INSTALLED_DATA_DIR) + "/" + kNowPlayingIcon;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        // Not installed (run from the build tree): the bundled copy.
        path = folder + "/" + kNowPlayingIcon;
        if (!writeResource(kNowPlayingIcon, path))
            return {};
    }
    try {
        return Glib::filename_to_uri(path);
    } catch (const Glib::Error&) {
        return {};
    }
}

std::string BrowserComposition::writeSplash(const std::string& folder) {
    const std::string target = folder + "/" + app::CastSession::kSplashFile;
    try {
        const auto bytes = Gio::Resource::lookup_data_global(std::string(app::Resources::kResourceBase) + "/" +
                                                             app::CastSession::kSplashFile);
        gsize size = 0;
        const auto* data = static_cast<const char*>(bytes->get_data(size));
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(data, static_cast<std::streamsize>(size));
        if (!out)
            APPLOGW("splash picture not written to %s", target.c_str());
    } catch (const Glib::Error& error) {
        APPLOGW("splash picture missing from the bundle: %s", error.what());
    }
    return target;
}

BrowserComposition::BrowserComposition(app::AppDelegate& delegate, AlertPresenter& alerts, MainWindow& window)
    : delegate_(delegate), window_(window) {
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

    castEnvironment_ = std::make_unique<app::DelegateCastEnvironment>(delegate, &delegate.webServer());
    // The cache folder outlives the temporary one, which the launch empties.
    castSession_ = std::make_unique<app::CastSession>(
        delegate.mainQueue(), delegate.settings(), *castEnvironment_,
        app::CastSession::Splash{writeSplash(paths.cacheDir()), paths.tmp()});
    controller_->attachCast(castSession_.get());
    BrowserController* screen = controller_.get();
    castPicker_ = std::make_unique<CastPicker>(
        *castSession_, alerts,
        CastPicker::Hooks{[] { return app::AppDelegate::getIPAddress(true); },
                          [&window] { return window.top() == app::Page::Browser; },
                          [screen] { screen->openSettings(); }});
    joinNavigation();
    handoffRequests_ = std::make_unique<app::HandoffRequests>(delegate.mainQueue(), &app::HttpFetch::perform);
    ActivityOverlay* activity = &window.activityOverlay();
    // One row shows the first found video: it is redrawn, and it is the
    // one selected.
    auto redrawRow = [this] {
        if (foundVideos_)
            foundVideos_->reloadRow();
    };
    handoffPage_ = std::make_unique<BrowserHandoffPage>(
        *controller_, BrowserHandoffPage::Hooks{redrawRow, redrawRow, [activity] { activity->hide(); }});
    handoffServices_ = std::make_unique<DelegateHandoffServices>(delegate);
    handoff_ = std::make_unique<VideoHandoff>(*castSession_, *castPicker_, alerts, *handoffRequests_, *handoffPage_,
                                              *handoffServices_);
    castEvents_ = std::make_unique<CastEventRouter>(CastEventRouter::Views{
        [this] { controller_->updateButtonStates(); },
        [this] {
            if (foundVideos_)
                foundVideos_->reloadRow();
        },
        [this] { mediaControls().updateTableViewPrepare(); },
        [this] { mediaControls().bar().resetInterfaceElements(); },
        [this] { mediaControls().bar().redraw(); },
        [this] { handoff_->showLoadQuestion(); },
        [this](const app::CastEvent& event) { showCastOverlay(event); },
    });
    CastEventRouter* router = castEvents_.get();
    castSession_->setEventHandler([this, router](const app::CastEvent& event) {
        showConnectedTv();
        router->route(event);
    });
    delegate.playerClient().addListener(castSession_->discoveryListener());
    CastPicker* picker = castPicker_.get();
    page_->castButton().signal_clicked().connect([picker] { picker->chooseDevice(); });
    page_->castNoneButton().signal_clicked().connect([picker] { picker->showNoCastDevice(); });
    controller_->setSheetHooks({[this] { handoff_->castNowFromActivity(); },
                                [this] { castPicker_->showNotConnected(); }});
    neighbourProbe_ = std::make_unique<app::NeighbourProbe>(delegate.mainQueue());
    app::NeighbourProbe* probe = neighbourProbe_.get();
    networkWarnings_ = std::make_unique<NetworkWarnings>(
        *controller_, delegate.notifications(),
        NetworkWarnings::Hooks{[] { return app::AppDelegate::getIPAddress(true); },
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
    mpris_.reset();
    if (playbackBar_)
        playbackBar_->setController(nullptr);
    controller_->setMediaControls(nullptr);
    controller_->closePopup();
    controller_->setNavigation(nullptr);
    castSession_->setEventHandler({});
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
    hostResolver_ = std::make_unique<app::HostResolver>();
    app::HostResolver* resolver = hostResolver_.get();
    CastPicker* picker = castPicker_.get();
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
    auto controls = std::make_unique<MediaControls>(MediaControls::Dependencies{
        delegate_.mainQueue(),
        *castSession_,
        delegate_.settings(),
        *playbackBar_,
        [bar](bool shown) { bar->set_visible(shown); },
        [this, row](bool shown) {
            row->set_visible(shown);
            if (shown && foundVideos_)
                foundVideos_->reloadRow();
        },
        &delegate_.silentPlayer(),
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
    MediaControls* media = controls.get();
    playbackBar_->setController(&media->bar());
    controller_->setMediaControls(std::move(controls));

    app::MprisService::Options options;
    options.artUrl = nowPlayingIconUri(delegate_.paths().cacheDir());
    mpris_ = std::make_unique<app::MprisService>(*media, options);
    app::MprisService* mpris = mpris_.get();
    media->setNowPlayingHandler([mpris](const app::NowPlaying& nowPlaying) { mpris->update(nowPlaying); });
    media->setSeekedHandler([mpris](double seconds) { mpris->seeked(seconds); });
}

MediaControls& BrowserComposition::mediaControls() {
    return *controller_->mediaControls();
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

void BrowserComposition::pickFoundVideo() { handoff_->pick(0); }

void BrowserComposition::castNowFromShare() { handoff_->castNowFromActivity(); }

void BrowserComposition::start() {
    controller_->start();
    networkWarnings_->start();
    // The bottom bar's first choice, as the screen appears.
    mediaControls().updateTableViewPrepare();
    castSession_->start();
    castSession_->autoconnect();
}

void BrowserComposition::showConnectedTv() {
    const app::CastState& cast = castSession_->state();
    window_.setConnectedTv(cast.isConnected && cast.selectedPlayer ? std::optional(cast.selectedPlayer->name())
                                                                    : std::nullopt);
}

void BrowserComposition::showCastOverlay(const app::CastEvent& event) {
    const auto overlay = castPicker_->onEvent(event);
    if (!overlay)
        return;
    toast_->show({overlay->title, overlay->message, static_cast<int>(overlay->duration.count())},
                 [this, event](bool tapped) {
                     if (event.kind == app::CastEvent::Kind::ConnectionError)
                         castSession_->connectionErrorDismissed();
                     if (tapped)
                         castPicker_->overlayTapped(event);
                 });
}

WebsiteData& BrowserComposition::websiteData() {
    return *websiteData_;
}

} // namespace orbelle::ui::gtk
