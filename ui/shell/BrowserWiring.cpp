/*
 * Builds the browser screen and connects it to the app's shared services. attachBrowserScreen
 * creates the content rules, the BrowserController, the found-videos list, the navigation policy,
 * the network warnings and the cast event router, then hooks them to the cast session, the cast
 * wiring and the screen slots. Many lambdas capture raw pointers into services_ or to the new
 * objects, so these objects must outlive the hooks. detachBrowserScreen removes every hook before
 * it destroys the objects. A new attach and the destructor both call it first. startBrowserScreen
 * must follow an attach.
 */
#include "ui/shell/BrowserWiring.h"

#include "AdBlocker/AdBlocker.h"
#include "app/base/AppPaths.h"
#include "app/base/AppSettings.h"
#include "app/base/DeviceInfo.h"
#include "app/base/ProductAddresses.h"
#include "app/base/Resources.h"
#include "app/base/ScreenSlots.h"
#include "app/cast/CastSession.h"
#include "app/cast/PlayerClient.h"
#include "app/network/CheckNetworkPolicy.h"
#include "app/network/HostResolver.h"
#include "app/network/LanAddress.h"
#include "app/network/NeighbourProbe.h"
#include "app/network/NetworkConditions.h"
#include "app/shell/UserAgent.h"
#include "sdk/cpp/base/MainThreadCheck.h"
#include "streaming/LocalWebServer.h"
#include "ui/base/Toast.h"
#include "ui/browser/screen/BrowserController.h"
#include "ui/browser/navigation/BrowserNavigation.h"
#include "ui/browser/screen/CastEventRouter.h"
#include "ui/browser/navigation/ContentRules.h"
#include "ui/browser/navigation/NetworkWarnings.h"
#include "ui/cast/CastPicker.h"
#include "ui/cast/MediaControls.h"

namespace orbelle::ui {

BrowserWiring::BrowserWiring(Services services) : services_(std::move(services)) {}

// Detaching here unhooks the cast session, the cast wiring and the screen slots from objects about
// to be destroyed.
BrowserWiring::~BrowserWiring() { detachBrowserScreen(); }

std::string BrowserWiring::userAgent() const {
    TIDELINK_MAIN_THREAD_ONLY();
    return app::UserAgent::current();
}

BrowserController& BrowserWiring::attachBrowserScreen(BrowserScreen screen) {
    TIDELINK_MAIN_THREAD_ONLY();
    // Tears down any previous screen first, so at most one set of these objects exists.
    detachBrowserScreen();
    const app::AppPaths& paths = services_.paths;
    app::AppSettings* settings = &services_.settings;
    contentRules_ = std::make_unique<ContentRules>(
        screen.contentRuleStore, screen.toast,
        ContentRules::Sources{
            [read = std::move(screen.readRuleSource), documents = paths.documents()] {
                return read(documents + "/easylist.json");
            },
            [] { return app::Resources::text("lists/nocoin.json"); },
            [settings] { return settings->boolValue(app::setting::kAdblocker); }});
    contentRules_->start(services_.notifications);

    app::PlayerClient* players = &services_.playerClient;
    app::NetworkConditions* conditions = &services_.networkConditions;
    app::CheckNetworkPolicy* policy = &services_.checkNetworkPolicy;
    const app::ScreenSlots* slots = &services_.screens;
    browser_ = std::make_unique<BrowserController>(
        BrowserController::Dependencies{
            services_.mainQueue,
            services_.settings,
            services_.notifications,
            screen.alerts,
            [slots] { return slots->navigator; },
            services_.defaultHomepage,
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
    app::CastSession* session = &services_.castSession;
    controller->castLink().attach(session);
    // Redraws only while foundVideos_ exists, because it is created after this lambda and reset on
    // detach.
    auto redrawRow = [this] {
        if (foundVideos_)
            foundVideos_->reloadRow();
    };
    CastWiring* cast = &services_.cast;
    const app::LanAddress* lan = &services_.lanAddress;

    // The screen's satellites: the found videos, the navigation policy and
    // the network warnings.
    streaming::LocalWebServer* webServer = &services_.webServer;
    // The capture reaches the local web server through four hooks: a URL for a path and query at
    // the current LAN address, a new path for a handed file, serving a file descriptor at that
    // path, and stopping it.
    PlaylistCapture capture(PlaylistCapture::Server{
        [webServer, lan](std::string_view path, std::string_view query) -> std::optional<std::string> {
            return webServer->urlFor(lan->current(), path, query);
        },
        &streaming::LocalWebServer::newHandedPath,
        [webServer](const std::string& servedPath, int fd) { return webServer->serveHandedFileAt(servedPath, fd); },
        [webServer](const std::string& servedPath) { webServer->stopServingHandedFile(servedPath); },
    });
    FoundVideosController::RowView row = std::move(screen.row);
    // The row view gets the screen's hide-overlay hook before the found-videos controller takes
    // it.
    row.hideActivityOverlay = std::move(screen.hideActivityOverlay);
    foundVideos_ = std::make_unique<FoundVideosController>(*controller, controller->castLink(), screen.alerts,
                                                          screen.toast, std::move(capture), std::move(row));
    adblock::AdBlocker* blocker = &services_.adBlocker;
    app::HostResolver* resolver = &services_.hostResolver;
    // Each machine hook can be supplied through Services; when it is unset, the device or service
    // default is used. The same pattern follows for resolveHost, probeNeighbour, constrained and
    // usingVpn.
    auto canOpenScheme = services_.machine.canOpenScheme;
    if (!canOpenScheme)
        canOpenScheme = [](const std::string& scheme) { return app::DeviceInfo::canOpenScheme(scheme); };
    auto resolveHost = services_.machine.resolveHost;
    if (!resolveHost)
        resolveHost = [resolver](const std::string& host, std::function<void(std::vector<std::string>)> done) {
            resolver->resolve(host, std::move(done));
        };
    navigation_ = std::make_unique<BrowserNavigation>(
        *controller, screen.alerts, screen.toast,
        BrowserNavigation::Services{
            canOpenScheme,
            std::move(screen.openExternally),
            [canOpenScheme] { return canOpenScheme("mailto"); },
            [settings] { return settings->boolValue(app::setting::kAdblocker); },
            [blocker](const std::string& url) { return blocker->examineURL(url); },
            [blocker](const std::string& host) { return blocker->examineHost(host); },
            [blocker](const std::vector<std::string>& addresses) { return blocker->examineIPs(addresses); },
            std::move(resolveHost),
            [slots] { return slots->navigator; },
            [slots] { return slots->feedback; },
            [controller] { return !controller->castState().devices.empty(); },
            [cast] {
                // With no picker, the choice does nothing.
                if (CastPicker* picker = cast->castPicker())
                    picker->chooseDevice();
            },
            [cast] {
                if (CastPicker* picker = cast->castPicker())
                    picker->showNoCastDevice();
            },
            std::move(screen.makePopup),
        });
    app::NeighbourProbe* probe = &services_.neighbourProbe;
    const Services::Machine& machine = services_.machine;
    auto probeNeighbour = machine.probeNeighbour;
    if (!probeNeighbour)
        probeNeighbour = [probe](const std::string& own, std::function<void(bool)> completion) {
            probe->probe(own, std::move(completion));
        };
    auto constrained = machine.constrained;
    if (!constrained)
        constrained = [policy] { return policy->isConstrained(); };
    auto usingVpn = machine.usingVpn;
    if (!usingVpn)
        usingVpn = [policy] { return policy->isUsingVPN(); };
    networkWarnings_ = std::make_unique<NetworkWarnings>(
        screen.alerts, services_.notifications,
        NetworkWarnings::Hooks{[lan] { return lan->current(); }, std::move(probeNeighbour), std::move(constrained),
                               std::move(usingVpn), screen.browserOnTop});

    FoundVideosController* found = foundVideos_.get();
    // The found-videos list is passed by reference, so detach calls detachCastScreens before it
    // resets foundVideos_.
    cast->attachCastScreens(CastWiring::CastScreens{screen.alerts, *found, std::move(screen.browserOnTop),
                                                    [controller] { controller->openSettings(); }});
    controller->setNavigation(navigation_.get());

    Toast* toast = &screen.toast;
    // The media controls, hand-off and picker are looked up through cast on each call, not kept,
    // so a re-attached cast screen is picked up.
    castEvents_ = std::make_unique<CastEventRouter>(CastEventRouter::Views{
        [controller] { controller->updateButtonStates(); },
        redrawRow,
        [cast] { cast->mediaControls()->updateTableViewPrepare(); },
        [cast] { cast->mediaControls()->bar().resetInterfaceElements(); },
        [cast] { cast->mediaControls()->bar().redraw(); },
        [cast] { cast->videoHandoff()->showLoadQuestion(); },
        [cast] { cast->videoHandoff()->withdrawLoadQuestion(); },
        [cast] { cast->videoHandoff()->retryCast(); },
        [cast] { cast->videoHandoff()->showLoadFailed(); },
        [cast] { cast->castPicker()->tvJoined(); },
        [this, toast](const app::CastEvent& event) { showCastOverlay(*toast, event); },
    });
    CastEventRouter* router = castEvents_.get();
    // Set after the router exists; detach clears it before the router is reset.
    session->setEventHandler([session, router, setConnectedTv = std::move(screen.setConnectedTv)](
                                 const app::CastEvent& event) {
        // The header's subtitle follows the connected TV.
        const app::CastState& state = session->state();
        // A connected session with a selected player passes that player's name; otherwise nullopt
        // clears the subtitle.
        setConnectedTv(state.isConnected && state.selectedPlayer ? std::optional(state.selectedPlayer->name())
                                                                 : std::nullopt);
        router->route(event);
    });
    // The picker and the hand-off are looked up when used: the cast screens
    // may be attached anew while the page lives.
    auto castNow = [cast] {
        if (VideoHandoff* handoff = cast->videoHandoff())
            handoff->castNowFromActivity();
    };
    auto notConnected = [cast] {
        if (CastPicker* picker = cast->castPicker())
            picker->showNotConnected();
    };
    controller->fullScreenSheet().setActions({castNow, notConnected});
    // Publishes the controller in the shared screen slots; detach sets the slot back to null.
    services_.screens.browser = controller;

    controller->setFoundVideos(found);
    controller->setPageTitleChanged([found] { found->pageTitleChanged(); });
    controller->setAddressChanged([found] { found->addressChanged(); });
    // Draws the row once, now that its hooks are in place.
    found->reloadRow();

    CastWiring::MediaViews media = std::move(screen.media);
    // Wraps the screen's setter so that showing the row also redraws it with current data.
    media.setRowShown = [setRowShown = std::move(media.setRowShown), redrawRow](bool shown) {
        setRowShown(shown);
        if (shown)
            redrawRow();
    };
    // The cast link drives the controls that attachMediaViews returns; detach clears them before
    // anything else.
    controller->castLink().setMediaControls(&cast->attachMediaViews(std::move(media)));
    return *controller;
}

void BrowserWiring::startBrowserScreen() {
    TIDELINK_MAIN_THREAD_ONLY();
    // browser_ and networkWarnings_ are used without a null check, so an attach must come first.
    browser_->start();
    networkWarnings_->start();
    // The bottom bar's first choice, as the screen appears.
    services_.cast.mediaControls()->updateTableViewPrepare();
    services_.castSession.start();
    services_.castSession.autoconnect();
}

void BrowserWiring::pickFoundVideo(std::int64_t row) {
    VideoHandoff* handoff = services_.cast.videoHandoff();
    // Does nothing without a hand-off or a found-videos list, or when videoAt finds no video at
    // row.
    if (!handoff || !foundVideos_)
        return;
    if (const auto video = foundVideos_->videoAt(row))
        handoff->pick(*video);
}

void BrowserWiring::castNowFromShare() {
    if (VideoHandoff* handoff = services_.cast.videoHandoff())
        handoff->castNowFromActivity();
}

// Hooks that point at the attached objects are removed first, then the objects are destroyed.
// Those holding the controller by reference go before browser_.
void BrowserWiring::detachBrowserScreen() {
    TIDELINK_MAIN_THREAD_ONLY();
    // With nothing attached, this returns at once, so calling it from the destructor or a second
    // time does nothing more.
    if (!browser_)
        return;
    browser_->castLink().setMediaControls(nullptr);
    services_.cast.detachMediaViews();
    browser_->popups().close();
    browser_->setNavigation(nullptr);
    services_.castSession.setEventHandler({});
    services_.cast.detachCastScreens();
    browser_->castLink().attach(nullptr);
    browser_->setFoundVideos(nullptr);
    browser_->setPageTitleChanged({});
    browser_->setAddressChanged({});
    browser_->fullScreenSheet().setActions({});
    services_.screens.browser = nullptr;
    networkWarnings_.reset();
    foundVideos_.reset();
    navigation_.reset();
    castEvents_.reset();
    browser_.reset();
    contentRules_.reset();
}

void BrowserWiring::showCastOverlay(Toast& toast, const app::CastEvent& event) {
    CastWiring* cast = &services_.cast;
    // onEvent decides whether the event gets an overlay; without one, no toast is shown.
    const auto overlay = cast->castPicker()->onEvent(event);
    if (!overlay)
        return;
    app::CastSession* session = &services_.castSession;
    // The overlay's duration count is narrowed to int for the toast.
    toast.show({overlay->title, overlay->message, static_cast<int>(overlay->duration.count())},
               [cast, session, event](bool tapped) {
                   // A connection error's dismissal reaches the session even when the picker is
                   // already gone.
                   if (event.kind == app::CastEvent::Kind::ConnectionError)
                       session->connectionErrorDismissed();
                   // The toast may finish after the picker went with the page.
                   CastPicker* picker = cast->castPicker();
                   if (!picker)
                       return;
                   picker->overlayEnded(event);
                   if (tapped)
                       picker->overlayTapped(event);
               });
}

} // namespace orbelle::ui
