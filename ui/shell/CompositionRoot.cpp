/*
 * Builds the application's object graph in dependency order: paths and settings, the player client
 * and network state, the lifecycle and delegate, the cast session, and then the menu, cast,
 * browser and local-media wirings that join these to the screens. Several hooks capture this or a
 * member pointer and read their state at call time rather than at construction. The destructor
 * detaches every wiring from its screens before resetting anything. It then frees the owned
 * objects roughly in reverse of construction, and unregisters the persisted store and the
 * main-thread watch last.
 */
#include "ui/shell/CompositionRoot.h"

#include "app/adblock/AdBlockLaunch.h"
#include "app/base/AppSettings.h"
#include "app/base/DeviceInfo.h"
#include "app/base/ProductAddresses.h"
#include "app/bookmarks/FirstBookmarks.h"
#include "app/bookmarks/SyncFolder.h"
#include "app/cast/PlayerClient.h"
#include "app/channels/ChannelParserOperation.h"
#include "app/network/CheckNetworkPolicy.h"
#include "app/network/HttpFetch.h"
#include "app/network/NetworkConditions.h"
#include "app/shell/CrashReports.h"
#include "app/shell/Homepage.h"
#include "app/shell/UrlOpener.h"
#include "app/shell/UserAgent.h"
#include "platform/linux/PersistedStore.h"
#include "sdk/cpp/base/MainThreadCheck.h"
#include "ui/browser/found/PlaylistCapture.h"
#include "ui/shell/BrowserWiring.h"
#include "ui/shell/BundledPictures.h"
#include "ui/shell/CastWiring.h"
#include "ui/shell/LocalMediaWiring.h"
#include "ui/shell/MenuWiring.h"

#include <limits.h>
#include <unistd.h>

namespace orbelle::ui {
namespace {
// The path of the running binary, read from /proc/self/exe. readlink writes no terminator, so the
// returned length bounds the string; an error or an empty result gives an empty string.
std::string runningExecutable() {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}
} // namespace

CompositionRoot::CompositionRoot(Edges edges, app::AppPaths paths, Options options)
    : edges_(edges), options_(std::move(options)), lanAddress_(edges_.wifiAddress, edges_.interfaceAddresses),
      knownTvs_(std::make_shared<app::KnownTvAddresses>()), webServer_(streaming::ServedFolders{paths.tmp()}),
      proxyEnvironment_(lanAddress_, webServer_, *knownTvs_),
      proxy_(proxyEnvironment_),
      paths_(std::move(paths)) {
    // From here on, debug builds check the "Main thread only" entry points.
    tidelink::base::MainThreadCheck::watch(&edges_.mainQueue);
    // An executable path given in the options wins; only an empty one is looked up.
    if (options_.executablePath.empty())
        options_.executablePath = runningExecutable();
    // The folders are created before anything below is made over these paths.
    paths_.create();
    settings_ = std::make_unique<app::AppSettings>(paths_);
    // Before the stack's first call: two stores on one file lose writes.
    tideplay::setPersistedStore(&settings_->store());
    playerClient_ = std::make_unique<app::PlayerClient>(options_.tidePlay);
    // The shared known-TV list hears the player client, and the proxy environment reads the same
    // list.
    playerClient_->addListener(knownTvs_);
    networkConditions_ = std::make_unique<app::NetworkConditions>();
    // libxml2's global state, once, on the main thread, before any reader runs.
    app::ChannelParserOperation::initParser();
    checkNetworkPolicy_ = std::make_unique<app::CheckNetworkPolicy>(
        app::CheckNetworkPolicy::Parts{&edges_.mainQueue, &notifications_, networkConditions_.get(), {}, {}, {}});
    // The navigator is read from the screen slots at each call, so one registered later is still
    // found.
    urlOpener_ = std::make_unique<app::UrlOpener>(edges_.mainQueue, *settings_,
                                                  [screens = &screens_] { return screens->navigator; },
                                                  app::UrlOpener::Limits{options_.openDelay});
    crashReports_ = std::make_unique<app::CrashReports>(paths_.crashDump(), paths_.crashReport(),
                                                        options_.executablePath, options_.version);
    // The composition root itself answers the lifecycle's host calls.
    app::Lifecycle::Host& host = *this;
    lifecycle_ = std::make_unique<app::Lifecycle>(edges_.mainQueue, notifications_, host, options_.lifecycleLimits);
    delegate_ = std::make_unique<app::AppDelegate>(app::AppDelegate::Services{
        paths_, *settings_, *playerClient_, analytics_, silentPlayer_, *urlOpener_, *crashReports_, *lifecycle_,
        screens_, proxy_, webServer_, adBlocker_,
        [documents = paths_.documents()] { app::FirstBookmarks::write(documents); },
        app::AdBlockLaunch::prepare({edges_.mainQueue, *settings_, notifications_, paths_.documents(), adBlocker_}),
        [documents = paths_.documents()] { PlaylistCapture::removeFiles(documents); }});
    app::AppSettings* settings = settings_.get();
    // The sync folder's setting is read through the settings pointer on each call, not once here.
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
    // The proxy environment is asked for the address policy on every placement.
    handoffRequests_ = std::make_unique<app::HandoffRequests>(
        edges_.mainQueue, &app::HttpFetch::perform,
        app::HandoffPlacement{[this] { return proxyEnvironment_.addressPolicy(); }, &app::HostResolver::lookupWithin});
    neighbourProbe_ = std::make_unique<app::NeighbourProbe>(edges_.mainQueue);

    // One homepage hook is shared by the menu and browser wirings; it calls defaultHomepage at
    // call time.
    auto homepage = [this](int type) { return defaultHomepage(type); };
    menuWiring_ = std::make_unique<MenuWiring>(MenuWiring::Services{
        edges_.mainQueue, *settings_, notifications_, analytics_, adBlocker_, *networkConditions_,
        *checkNetworkPolicy_, lanAddress_, screens_, paths_, *syncFolder_, options_.version, homepage});
    // The report hook points at the menu wiring, so the menu wiring is made first and destroyed
    // after this one.
    castWiring_ = std::make_unique<CastWiring>(CastWiring::Services{
        edges_.mainQueue, *castSession_, *settings_, silentPlayer_, proxy_, lanAddress_, *handoffRequests_, paths_,
        [menu = menuWiring_.get()](const app::FoundVideo& video, std::function<void(bool)> done) {
            menu->reportVideo(video, std::move(done));
        }});
    // The browser wiring holds a reference to the cast wiring, so it is made after the cast wiring
    // and reset before it.
    browserWiring_ = std::make_unique<BrowserWiring>(BrowserWiring::Services{
        edges_.mainQueue, *settings_, notifications_, screens_, paths_, *playerClient_, *networkConditions_,
        *checkNetworkPolicy_, *castSession_, webServer_, lanAddress_, adBlocker_, hostResolver_, *neighbourProbe_,
        *castWiring_, homepage, options_.browserMachine});
    localMediaWiring_ = std::make_unique<LocalMediaWiring>(LocalMediaWiring::Services{
        edges_.mainQueue, *settings_, notifications_, paths_, webServer_, lanAddress_, *castSession_});
}

CompositionRoot::~CompositionRoot() {
    // A list update still running reports into the settings and the
    // notifications: it ends before they go.
    adBlocker_.shutdown();
    // Every wiring lets go of its screens and hooks before any object those hooks call into is
    // reset.
    menuWiring_->detachAll();
    localMediaWiring_->detachLocalMedia();
    browserWiring_->detachBrowserScreen();
    castWiring_->detachMediaViews();
    castWiring_->detachCastScreens();
    // The wirings go next: the browser wiring before the cast wiring it refers to, and the cast
    // wiring before the menu wiring its report hook calls.
    localMediaWiring_.reset();
    browserWiring_.reset();
    castWiring_.reset();
    menuWiring_.reset();
    neighbourProbe_.reset();
    handoffRequests_.reset();
    // The cast session goes before the environment it was made over.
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
    // The stack's store is unregistered before the settings that own it are freed.
    tideplay::setPersistedStore(nullptr);
    settings_.reset();
    // The main-thread watch ends last, after the objects it checks are gone.
    tidelink::base::MainThreadCheck::watch(nullptr);
}

std::string CompositionRoot::userAgent() const {
    TIDELINK_MAIN_THREAD_ONLY();
    return app::UserAgent::current();
}

// The start page for a kind, built from the version, the country and which companion programs can
// open their link schemes.
std::string CompositionRoot::defaultHomepage(int type) const {
    TIDELINK_MAIN_THREAD_ONLY();
    app::Homepage::Query query;
    query.version = options_.version;
    query.country = app::DeviceInfo::countryCode();
    // The same answers the browser screen gets: a test's machine is asked,
    // never the desktop's handler lookup behind it.
    const auto& asked = options_.browserMachine.canOpenScheme;
    // When a test machine's scheme answer is set, it replaces the desktop lookup for every scheme.
    auto canOpen = [&asked](const char* scheme) {
        return asked ? asked(scheme) : app::DeviceInfo::canOpenScheme(scheme);
    };
    // Either the standard or the pro companion counts as installed.
    query.companionInstalled =
        canOpen(app::product::kCompanionScheme) || canOpen(app::product::kCompanionProScheme);
    query.secondCompanionInstalled = canOpen(app::product::kSecondCompanionScheme);
    return app::Homepage::address(app::product::siteBase(), type, query);
}

// Thin forwarders: the player search goes to the player client, and the servers go to the
// delegate.
void CompositionRoot::closePlayerSearch() { playerClient_->close(); }

void CompositionRoot::startServers() { delegate_->startServers(); }

void CompositionRoot::stopServers() { delegate_->stopServers(); }

} // namespace orbelle::ui
