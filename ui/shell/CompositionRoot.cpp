#include "ui/shell/CompositionRoot.h"

#include "app/adblock/AdBlockLaunch.h"
#include "app/base/AppLog.h"
#include "app/base/AppSettings.h"
#include "app/channels/ChannelParserOperation.h"
#include "app/shell/CrashReports.h"
#include "app/shell/Homepage.h"
#include "app/shell/UrlOpener.h"
#include "platform/linux/PersistedStore.h"
#include "app/base/DeviceInfo.h"
#include "app/base/ProductAddresses.h"
#include "app/base/Resources.h"
#include "app/bookmarks/FirstBookmarks.h"
#include "app/bookmarks/SyncFolder.h"
#include "app/cast/PlayerClient.h"
#include "app/desktop/MprisService.h"
#include "app/desktop/XdgEmailComposer.h"
#include "app/localmedia/PixbufImageConverter.h"
#include "app/network/CheckNetworkPolicy.h"
#include "app/network/HttpFetch.h"
#include "app/network/NetworkConditions.h"
#include "app/network/QueuedHttpFetch.h"
#include "app/base/BrowserScreen.h"
#include "app/base/SilentPlayer.h"
#include "app/shell/UserAgent.h"
#include "localmedia/ItemDetailsWorker.h"
#include "localmedia/MediaLibrary.h"
#include "localmedia/MediaPreparer.h"
#include "localmedia/MediaProbe.h"
#include "localmedia/Thumbnailer.h"
#include "platform/linux/SystemInfo.h"
#include "sdk/cpp/base/MainThreadCheck.h"
#include "sdk/cpp/base/SerialQueue.h"
#include "ui/base/Toast.h"
#include "ui/bookmarks/BookmarksController.h"
#include "ui/browser/BrowserController.h"
#include "ui/browser/BrowserNavigation.h"
#include "ui/browser/CastEventRouter.h"
#include "ui/browser/ContentRules.h"
#include "ui/browser/NetworkWarnings.h"
#include "ui/cast/CastPicker.h"
#include "ui/cast/HandoffServices.h"
#include "ui/cast/MediaControls.h"
#include "ui/intro/IntroController.h"
#include "ui/intro/RelatedAppsController.h"
#include "ui/localmedia/LocalMediaController.h"
#include "ui/settings/AdBlockerLists.h"
#include "ui/settings/MenuController.h"
#include "ui/settings/SettingsController.h"
#include "ui/shell/BundledPictures.h"

#include <algorithm>
#include <limits.h>
#include <unistd.h>

#include <gio/gio.h>
#include <glib.h>

namespace orbelle::ui {
namespace {
// The user's folder of a kind, else $HOME/<fallback>.
std::string specialFolder(GUserDirectory kind, const char* fallback) {
    if (const char* folder = g_get_user_special_dir(kind))
        return folder;
    return std::string(g_get_home_dir()) + "/" + fallback;
}

namespace menu {
constexpr char kLogTag[] = "menu";

void openUri(const std::string& uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        APPLOGW("could not open %s: %s", uri.c_str(), error->message);
        g_error_free(error);
    }
}
} // namespace menu

namespace shell {
constexpr char kLogTag[] = "shell";

void goHome(const app::ScreenSlots& screens) {
    if (app::BrowserScreen* browser = screens.browser) {
        browser->goHome();
    } else {
        APPLOGI("introduction closed before the browser registered: nothing to send home");
    }
}

void openStorePage(const std::string& address) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
        APPLOGW("cannot open the store page: %s", error->message);
        g_error_free(error);
    }
}
} // namespace shell

std::string runningExecutable() {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}
} // namespace

CompositionRoot::CompositionRoot(Edges edges, app::AppPaths paths, Options options)
    : edges_(edges), options_(std::move(options)), lanAddress_(edges_.wifiAddress, edges_.interfaceAddresses),
      proxyEnvironment_(lanAddress_),
      proxy_(proxyEnvironment_), webServer_(streaming::ServedFolders{paths.documents(), paths.tmp()}),
      paths_(std::move(paths)) {
    // From here on, debug builds check the "Main thread only" entry points.
    tidelink::base::MainThreadCheck::watch(&edges_.mainQueue);
    if (options_.executablePath.empty())
        options_.executablePath = runningExecutable();
    paths_.create();
    settings_ = std::make_unique<app::AppSettings>(paths_);
    // Before the stack's first call: two stores on one file lose writes.
    tideplay::setPersistedStore(&settings_->store());
    playerClient_ = std::make_unique<app::PlayerClient>(options_.tidePlay);
    networkConditions_ = std::make_unique<app::NetworkConditions>();
    // libxml2's global state, once, on the main thread, before any reader runs.
    app::ChannelParserOperation::initParser();
    checkNetworkPolicy_ = std::make_unique<app::CheckNetworkPolicy>(
        app::CheckNetworkPolicy::Parts{&edges_.mainQueue, &notifications_, networkConditions_.get(), {}, {}, {}});
    urlOpener_ = std::make_unique<app::UrlOpener>(edges_.mainQueue, *settings_,
                                                  [screens = &screens_] { return screens->navigator; },
                                                  app::UrlOpener::Limits{options_.openDelay});
    crashReports_ = std::make_unique<app::CrashReports>(paths_.crashDump(), paths_.crashReport(),
                                                        options_.executablePath, options_.version);
    app::Lifecycle::Host& host = *this;
    lifecycle_ = std::make_unique<app::Lifecycle>(edges_.mainQueue, notifications_, host, options_.lifecycleLimits);
    delegate_ = std::make_unique<app::AppDelegate>(app::AppDelegate::Services{
        paths_, *settings_, *playerClient_, analytics_, silentPlayer_, *urlOpener_, *crashReports_, *lifecycle_,
        screens_, proxy_, webServer_, adBlocker_,
        [documents = paths_.documents()] { app::FirstBookmarks::write(documents); },
        app::AdBlockLaunch::prepare({edges_.mainQueue, *settings_, notifications_, paths_.documents(), adBlocker_})});
    app::AppSettings* settings = settings_.get();
    syncFolder_ = std::make_unique<app::SyncFolder>(
        edges_.mainQueue, [settings] { return settings->text(app::SyncFolder::kSettingKey); });

    castEnvironment_ = std::make_unique<app::AppCastEnvironment>(app::AppCastEnvironment::Parts{
        lanAddress_, proxy_, webServer_, *playerClient_, screens_, [this](int type) { return defaultHomepage(type); }});
    // The cache folder outlives the temporary one, which the launch empties.
    castSession_ = std::make_unique<app::CastSession>(
        edges_.mainQueue, *settings_, *castEnvironment_,
        app::CastSession::Splash{BundledPictures::writeSplash(paths_.cacheDir()), paths_.tmp()});
    // The search starts with the browser screen; the session hears every
    // device it finds.
    playerClient_->addListener(castSession_->discoveryListener());
    handoffRequests_ = std::make_unique<app::HandoffRequests>(edges_.mainQueue, &app::HttpFetch::perform);
    neighbourProbe_ = std::make_unique<app::NeighbourProbe>(edges_.mainQueue);
}

CompositionRoot::~CompositionRoot() {
    // A list update still running reports into the settings and the
    // notifications: it ends before they go.
    adBlocker_.shutdown();
    detachRelatedApps();
    detachIntro();
    bookmarks_.clear();
    detachMenuScreens();
    detachLocalMedia();
    detachBrowserScreen();
    detachMediaViews();
    detachCastScreens();
    neighbourProbe_.reset();
    handoffRequests_.reset();
    castSession_.reset();
    castEnvironment_.reset();
    syncFolder_.reset();
    delegate_.reset();
    lifecycle_.reset();
    urlOpener_.reset();
    crashReports_.reset();
    checkNetworkPolicy_.reset();
    networkConditions_.reset();
    playerClient_.reset();
    tideplay::setPersistedStore(nullptr);
    settings_.reset();
    tidelink::base::MainThreadCheck::watch(nullptr);
}

std::string CompositionRoot::userAgent() const {
    TIDELINK_MAIN_THREAD_ONLY();
    return app::UserAgent::current();
}

std::string CompositionRoot::defaultHomepage(int type) const {
    TIDELINK_MAIN_THREAD_ONLY();
    app::Homepage::Query query;
    query.version = options_.version;
    query.country = app::DeviceInfo::countryCode();
    query.companionInstalled = app::DeviceInfo::canOpenScheme(app::product::kCompanionScheme) ||
                               app::DeviceInfo::canOpenScheme(app::product::kCompanionProScheme);
    query.secondCompanionInstalled = app::DeviceInfo::canOpenScheme(app::product::kSecondCompanionScheme);
    return app::Homepage::address(app::product::siteBase(), type, query);
}

void CompositionRoot::closePlayerSearch() { playerClient_->close(); }

void CompositionRoot::startServers() { delegate_->startServers(); }

void CompositionRoot::stopServers() { delegate_->stopServers(); }

void CompositionRoot::attachCastScreens(CastScreens screens) {
    TIDELINK_MAIN_THREAD_ONLY();
    detachCastScreens();
    auto wifi = [lan = &lanAddress_] { return lan->current(); };
    castPicker_ = std::make_unique<CastPicker>(
        *castSession_, screens.alerts,
        CastPicker::Hooks{wifi, std::move(screens.browserOnTop), std::move(screens.openSettings)});
    handoffServices_ = std::make_unique<HandoffServices>(
        proxy_, wifi, [] { return app::UserAgent::current(); },
        [this](const app::FoundVideo& video, std::function<void(bool)> done) {
            // The menu composes the support mail; without it there is none.
            if (!menu_ || !mail_) {
                done(false);
                return;
            }
            mail_->compose(menu_->videoReportMail(video.address, video.page), std::move(done));
        });
    handoff_ = std::make_unique<VideoHandoff>(*castSession_, *castPicker_, screens.alerts, *handoffRequests_,
                                              screens.page, *handoffServices_);
}

void CompositionRoot::detachCastScreens() {
    TIDELINK_MAIN_THREAD_ONLY();
    handoff_.reset();
    handoffServices_.reset();
    castPicker_.reset();
}

MediaControls& CompositionRoot::attachMediaViews(MediaViews views) {
    TIDELINK_MAIN_THREAD_ONLY();
    detachMediaViews();
    mediaControls_ = std::make_unique<MediaControls>(MediaControls::Dependencies{
        edges_.mainQueue,
        *castSession_,
        *settings_,
        views.barView,
        std::move(views.setBarShown),
        std::move(views.setRowShown),
        &silentPlayer_,
        std::move(views.raise),
        std::move(views.quit),
    });
    MediaControls& media = *mediaControls_;
    app::MprisService::Options options;
    options.artUrl = BundledPictures::nowPlayingIconUri(paths_.cacheDir());
    mpris_ = std::make_unique<app::MprisService>(media, options);
    app::MprisService* mpris = mpris_.get();
    media.setNowPlayingHandler([mpris](const app::NowPlaying& nowPlaying) { mpris->update(nowPlaying); });
    media.setSeekedHandler([mpris](double seconds) { mpris->seeked(seconds); });
    return media;
}

void CompositionRoot::detachMediaViews() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (mediaControls_) {
        mediaControls_->setNowPlayingHandler({});
        mediaControls_->setSeekedHandler({});
    }
    mpris_.reset();
    mediaControls_.reset();
}

BrowserController& CompositionRoot::attachBrowserScreen(BrowserScreen screen) {
    TIDELINK_MAIN_THREAD_ONLY();
    detachBrowserScreen();
    const app::AppPaths& paths = paths_;
    contentRules_ = std::make_unique<ContentRules>(
        screen.contentRuleStore, screen.toast,
        ContentRules::Sources{
            [read = std::move(screen.readRuleSource), documents = paths.documents()] {
                return read(documents + "/easylist.json");
            },
            [] { return app::Resources::text("lists/nocoin.json"); },
            [settings = settings_.get()] { return settings->boolValue(app::setting::kAdblocker); }});
    contentRules_->start(notifications_);

    app::PlayerClient* players = playerClient_.get();
    app::NetworkConditions* conditions = networkConditions_.get();
    app::CheckNetworkPolicy* policy = checkNetworkPolicy_.get();
    const app::ScreenSlots* slots = &screens_;
    browser_ = std::make_unique<BrowserController>(
        BrowserController::Dependencies{
            edges_.mainQueue,
            *settings_,
            notifications_,
            screen.alerts,
            [slots] { return slots->navigator; },
            [this](int type) { return defaultHomepage(type); },
            userAgent(),
            [conditions] { return conditions->isLowPowerMode(); },
            [players] { players->search(); },
            [players] { players->resume(); },
            [players] { players->close(); },
            [policy] { policy->checkWithFirstRun(false); },
            app::product::kSearchHost,
            app::product::startPageFolders(),
            app::product::kVideoSiteHostSuffix,
            app::product::kVideoSiteWwwHost,
        },
        screen.view, screen.mainView);
    BrowserController* controller = browser_.get();
    controller->castLink().attach(castSession_.get());
    auto redrawRow = [this] {
        if (foundVideos_)
            foundVideos_->reloadRow();
    };
    PlaylistCapture capture(paths.documents(),
                            [this](std::string_view path, std::string_view query) -> std::optional<std::string> {
                                return webServer_.urlFor(lanAddress_.current(), path, query);
                            });
    FoundVideosController::RowView row = std::move(screen.row);
    row.hideActivityOverlay = std::move(screen.hideActivityOverlay);
    foundVideos_ = std::make_unique<FoundVideosController>(*controller, screen.toast, std::move(capture), std::move(row));
    FoundVideosController* found = foundVideos_.get();
    attachCastScreens(
        CastScreens{screen.alerts, *found, screen.browserOnTop, [controller] { controller->openSettings(); }});

    CastPicker* picker = castPicker_.get();
    app::HostResolver* resolver = &hostResolver_;
    navigation_ = std::make_unique<BrowserNavigation>(
        *controller, screen.toast,
        BrowserNavigation::Services{
            [](const std::string& scheme) { return app::DeviceInfo::canOpenScheme(scheme); },
            std::move(screen.openExternally),
            [] { return app::DeviceInfo::canOpenScheme("mailto"); },
            [settings = settings_.get()] { return settings->boolValue(app::setting::kAdblocker); },
            [blocker = &adBlocker_](const std::string& url) { return blocker->examineURL(url); },
            [blocker = &adBlocker_](const std::string& host) { return blocker->examineHost(host); },
            [blocker = &adBlocker_](const std::vector<std::string>& addresses) {
                return blocker->examineIPs(addresses);
            },
            [resolver](const std::string& host, std::function<void(std::vector<std::string>)> done) {
                resolver->resolve(host, std::move(done));
            },
            [slots] { return slots->navigator; },
            [slots] { return slots->feedback; },
            [controller] { return !controller->castState().devices.empty(); },
            [picker] { picker->chooseDevice(); },
            [picker] { picker->showNoCastDevice(); },
            std::move(screen.makePopup),
        });
    controller->setNavigation(navigation_.get());

    Toast* toast = &screen.toast;
    castEvents_ = std::make_unique<CastEventRouter>(CastEventRouter::Views{
        [controller] { controller->updateButtonStates(); },
        redrawRow,
        [this] { mediaControls_->updateTableViewPrepare(); },
        [this] { mediaControls_->bar().resetInterfaceElements(); },
        [this] { mediaControls_->bar().redraw(); },
        [this] { handoff_->showLoadQuestion(); },
        [this] { handoff_->retryCast(); },
        [this] { handoff_->showLoadFailed(); },
        [this] { castPicker_->tvJoined(); },
        [this, toast](const app::CastEvent& event) { showCastOverlay(*toast, event); },
    });
    CastEventRouter* router = castEvents_.get();
    castSession_->setEventHandler(
        [this, router, setConnectedTv = std::move(screen.setConnectedTv)](const app::CastEvent& event) {
            // The header's subtitle follows the connected TV.
            const app::CastState& cast = castSession_->state();
            setConnectedTv(cast.isConnected && cast.selectedPlayer ? std::optional(cast.selectedPlayer->name())
                                                                   : std::nullopt);
            router->route(event);
        });
    controller->fullScreenSheet().setActions(
        {[this] { handoff_->castNowFromActivity(); }, [this] { castPicker_->showNotConnected(); }});
    app::NeighbourProbe* probe = neighbourProbe_.get();
    networkWarnings_ = std::make_unique<NetworkWarnings>(
        *controller, notifications_,
        NetworkWarnings::Hooks{[this] { return lanAddress_.current(); },
                               [probe](const std::string& own, std::function<void(bool)> completion) {
                                   probe->probe(own, std::move(completion));
                               },
                               [policy] { return policy->isConstrained(); },
                               [policy] { return policy->isUsingVPN(); },
                               std::move(screen.browserOnTop)});
    screens_.browser = controller;

    controller->setFoundVideos(found);
    controller->setPageTitleChanged([found] { found->pageTitleChanged(); });
    controller->setAddressChanged([found] { found->addressChanged(); });
    found->reloadRow();

    MediaViews media = std::move(screen.media);
    media.setRowShown = [setRowShown = std::move(media.setRowShown), redrawRow](bool shown) {
        setRowShown(shown);
        if (shown)
            redrawRow();
    };
    controller->castLink().setMediaControls(&attachMediaViews(std::move(media)));
    return *controller;
}

void CompositionRoot::startBrowserScreen() {
    TIDELINK_MAIN_THREAD_ONLY();
    browser_->start();
    networkWarnings_->start();
    // The bottom bar's first choice, as the screen appears.
    mediaControls_->updateTableViewPrepare();
    castSession_->start();
    castSession_->autoconnect();
}

void CompositionRoot::pickFoundVideo(std::int64_t row) {
    if (!handoff_ || !foundVideos_)
        return;
    if (const auto video = foundVideos_->videoAt(row))
        handoff_->pick(*video);
}

void CompositionRoot::castNowFromShare() {
    if (handoff_)
        handoff_->castNowFromActivity();
}

void CompositionRoot::detachBrowserScreen() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (!browser_)
        return;
    browser_->castLink().setMediaControls(nullptr);
    detachMediaViews();
    browser_->popups().close();
    browser_->setNavigation(nullptr);
    castSession_->setEventHandler({});
    detachCastScreens();
    browser_->castLink().attach(nullptr);
    browser_->setFoundVideos(nullptr);
    browser_->setPageTitleChanged({});
    browser_->setAddressChanged({});
    browser_->fullScreenSheet().setActions({});
    screens_.browser = nullptr;
    networkWarnings_.reset();
    foundVideos_.reset();
    navigation_.reset();
    castEvents_.reset();
    browser_.reset();
    contentRules_.reset();
}

void CompositionRoot::showCastOverlay(Toast& toast, const app::CastEvent& event) {
    const auto overlay = castPicker_->onEvent(event);
    if (!overlay)
        return;
    toast.show({overlay->title, overlay->message, static_cast<int>(overlay->duration.count())},
               [this, event](bool tapped) {
                   if (event.kind == app::CastEvent::Kind::ConnectionError)
                       castSession_->connectionErrorDismissed();
                   // The toast may finish after the picker went with the page.
                   if (!castPicker_)
                       return;
                   castPicker_->overlayEnded(event);
                   if (tapped)
                       castPicker_->overlayTapped(event);
               });
}

LocalMediaController& CompositionRoot::attachLocalMedia(LocalMediaScreen screen) {
    TIDELINK_MAIN_THREAD_ONLY();
    detachLocalMedia();
    const localmedia::LocalMediaLimits limits;
    images_ = std::make_unique<app::PixbufImageConverter>();
    library_ = std::make_unique<localmedia::MediaLibrary>(
        localmedia::MediaLibrary::Folders{specialFolder(G_USER_DIRECTORY_PICTURES, "Pictures"),
                                          specialFolder(G_USER_DIRECTORY_VIDEOS, "Videos"),
                                          specialFolder(G_USER_DIRECTORY_MUSIC, "Music")},
        limits);
    const app::AppPaths& paths = paths_;
    preparer_ = std::make_unique<localmedia::MediaPreparer>(paths.documents(), *images_, edges_.mainQueue, limits);
    thumbnailer_ = std::make_unique<localmedia::Thumbnailer>(paths.cacheDir() + "/thumbnails", *images_, limits);
    details_ = std::make_unique<localmedia::ItemDetailsWorker>(*thumbnailer_, edges_.mainQueue, limits);
    listing_ = std::make_unique<tidelink::base::SerialQueue>("media list");

    LocalMediaController::Services services{edges_.mainQueue, screen.alerts, *settings_, *library_,
                                            *preparer_, details_.get(), {}, {}, {}, {}};
    services.folders = {paths.documents(), paths.tmp()};
    services.urlFor = [this](const std::string& servedPath) -> std::optional<std::string> {
        return webServer_.urlFor(lanAddress_.current(), servedPath);
    };
    services.runInBackground = [queue = listing_.get()](std::function<void()> job) { queue->post(std::move(job)); };
    services.probe = [limits](const std::string& path) { return localmedia::MediaProbe::probe(path, limits); };
    services.serveHandedFile = [this](int fd, const std::string& name) { return webServer_.serveHandedFile(fd, name); };
    services.stopServingHandedFile = [this](const std::string& servedPath) {
        webServer_.stopServingHandedFile(servedPath);
    };
    services.openFolder = [](const std::string& folder) {
        gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
        if (uri) {
            g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
            g_free(uri);
        }
    };
    localMedia_ = LocalMediaController::create(std::move(services), screen.view);
    localMedia_->setCastPort(castSession_.get());

    std::weak_ptr<LocalMediaController> weak = localMedia_;
    localMediaBackground_ =
        notifications_.subscribe(app::notification::kDidEnterBackground, [weak](const std::any&) {
            if (auto controller = weak.lock())
                controller->applicationDidEnterBackground();
        });
    localMediaForeground_ =
        notifications_.subscribe(app::notification::kWillEnterForeground, [weak](const std::any&) {
            if (auto controller = weak.lock())
                controller->applicationWillEnterForeground();
        });
    return *localMedia_;
}

void CompositionRoot::detachLocalMedia() {
    TIDELINK_MAIN_THREAD_ONLY();
    localMediaBackground_.reset();
    localMediaForeground_.reset();
    localMedia_.reset();
    details_.reset();
    listing_.reset();
    thumbnailer_.reset();
    preparer_.reset();
    library_.reset();
    images_.reset();
}

void CompositionRoot::attachMenuScreens(MenuScreens screens) {
    TIDELINK_MAIN_THREAD_ONLY();
    detachMenuScreens();
    mail_ = std::make_unique<app::XdgEmailComposer>();
    auto homepage = [this](int type) { return defaultHomepage(type); };

    settingsController_ = std::make_unique<SettingsController>(
        SettingsServices{*settings_, notifications_, screens.idleInhibitor, analytics_, screens.alerts,
                         edges_.mainQueue, homepage, app::product::siteBase()});
    adBlockLists_ = std::make_unique<AdBlockerLists>(adBlocker_);
    settingsController_->setAdBlockLists(adBlockLists_.get());

    MenuServices services{screens.navigator,
                          screens.alerts,
                          *mail_,
                          [slots = &screens_] { return slots->browser; },
                          homepage,
                          app::product::reviewAddress(),
                          &app::DeviceInfo::canOpenScheme,
                          &menu::openUri,
                          app::product::kSupportEmail,
                          options_.version,
                          [conditions = networkConditions_.get(), lan = &lanAddress_] {
                              conditions->refresh();
                              app::DeviceReport::Facts facts;
                              facts.deviceName = app::DeviceInfo::deviceName();
                              facts.systemName = tideplay::getOSName();
                              facts.systemVersion = tideplay::getOSVersion();
                              facts.ipAddress = lan->current();
                              facts.usingVpn = conditions->isUsingVPN();
                              facts.lowDataMode = conditions->isConstrained();
                              facts.lowPowerMode = conditions->isLowPowerMode();
                              facts.addresses = lan->addresses();
                              return facts;
                          },
                          paths_.crashReport()};
    MenuHandoffs handoffs;
    SettingsController* settings = settingsController_.get();
    handoffs.settings = [settings](const std::string& address) { settings->setCurrentPage(address); };
    menu_ = std::make_unique<MenuController>(std::move(services), std::move(handoffs));
    screens_.feedback = menu_.get();
}

void CompositionRoot::detachMenuScreens() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (menu_)
        screens_.feedback = nullptr;
    menu_.reset();
    if (settingsController_)
        settingsController_->setAdBlockLists(nullptr);
    settingsController_.reset();
    adBlockLists_.reset();
    mail_.reset();
}

BookmarksController& CompositionRoot::attachBookmarks(BookmarksScreen screen) {
    TIDELINK_MAIN_THREAD_ONLY();
    detachBookmarks(screen.view);
    app::Navigator* navigator = screen.navigator;
    auto controller = BookmarksController::create(
        screen.mode, screen.view,
        {paths_.documents(), screen.alerts, screen.overlay, *syncFolder_,
         [slots = &screens_] { return slots->browser; }, [navigator] { return navigator; }});
    bookmarks_.emplace_back(&screen.view, controller);
    return *controller;
}

void CompositionRoot::detachBookmarks(BookmarksView& view) {
    TIDELINK_MAIN_THREAD_ONLY();
    std::erase_if(bookmarks_, [&view](const auto& attached) { return attached.first == &view; });
}

BookmarksController* CompositionRoot::bookmarks(BookmarksView& view) {
    auto found = std::find_if(bookmarks_.begin(), bookmarks_.end(),
                              [&view](const auto& attached) { return attached.first == &view; });
    return found == bookmarks_.end() ? nullptr : found->second.get();
}

IntroController& CompositionRoot::attachIntro(IntroScreen screen) {
    TIDELINK_MAIN_THREAD_ONLY();
    detachIntro();
    IntroController::Hooks hooks;
    hooks.isEEA = app::DeviceInfo::isEEA(app::DeviceInfo::countryCode());
    hooks.privacyAddress = app::product::privacyAddress();
    hooks.goHome = [slots = &screens_] { shell::goHome(*slots); };
    hooks.checkNetworkPolicy = [policy = checkNetworkPolicy_.get(), finished = std::move(screen.finished)] {
        policy->checkWithFirstRun(false);
        if (finished)
            finished();
    };
    intro_ = std::make_unique<IntroController>(screen.view, std::move(hooks));
    return *intro_;
}

void CompositionRoot::detachIntro() {
    TIDELINK_MAIN_THREAD_ONLY();
    intro_.reset();
}

RelatedAppsController& CompositionRoot::attachRelatedApps(RelatedAppsScreen screen) {
    TIDELINK_MAIN_THREAD_ONLY();
    detachRelatedApps();
    relatedAppsFetch_ = std::make_unique<app::QueuedHttpFetch>(edges_.mainQueue);
    RelatedAppsController::Parts parts;
    parts.view = &screen.view;
    parts.overlay = &screen.overlay;
    parts.fetch = [fetch = relatedAppsFetch_.get()](app::HttpRequest request,
                                                    std::function<void(app::HttpResponse)> done) {
        fetch->fetch(std::move(request), std::move(done));
    };
    parts.openUrl = &shell::openStorePage;
    parts.userAgent = userAgent();
    parts.listingAddress = app::product::relatedAppsListing();
    parts.storePageBase = app::product::storePageBase();
    relatedApps_ = std::make_unique<RelatedAppsController>(std::move(parts));
    return *relatedApps_;
}

void CompositionRoot::detachRelatedApps() {
    TIDELINK_MAIN_THREAD_ONLY();
    relatedApps_.reset();
    relatedAppsFetch_.reset();
}

} // namespace orbelle::ui
