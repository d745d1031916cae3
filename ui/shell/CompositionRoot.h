#pragma once

// The composition root: builds the application below the views, as typed
// members, in the order each needs the others, and owns it for the life of
// the process: every service (settings, paths, notifications, the player
// search, the network conditions and probe, analytics, the silent player,
// the URL opener, crash reports, the background policy, the servers, the
// ad-block lists, the LAN address) and the delegate that launches and shuts
// down over them. What only the toolkit can make comes in as edges: at the
// start (Edges), or once its window made them, through each screen's wiring
// (CastWiring, BrowserWiring, LocalMediaWiring, MenuWiring), which the root
// makes over the services and detaches in its shutdown order. Main thread
// only.

#include "AdBlocker/AdBlocker.h"
#include "app/base/AppPaths.h"
#include "app/base/NotificationCenter.h"
#include "app/cast/CastSession.h"
#include "app/cast/HandoffRequests.h"
#include "app/cast/KnownTvAddresses.h"
#include "app/network/HostResolver.h"
#include "app/network/LanAddress.h"
#include "app/network/NeighbourProbe.h"
#include "app/base/Analytics.h"
#include "app/base/ScreenSlots.h"
#include "app/base/SilentPlayer.h"
#include "app/shell/AppCastEnvironment.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/Lifecycle.h"
#include "app/shell/MachineLanAddress.h"
#include "streaming/LocalWebServer.h"
#include "streaming/StreamProxy.h"
#include "ui/shell/BrowserWiring.h"

#include <chrono>
#include <memory>
#include <string>

namespace tidelink::base {
class MainQueue;
}

namespace tideplay {
class TidePlay;
}

namespace orbelle::app {
class AppSettings;
class CheckNetworkPolicy;
class CrashReports;
class NetworkConditions;
class PlayerClient;
class SyncFolder;
class UrlOpener;
} // namespace orbelle::app

namespace orbelle::ui {

class BrowserWiring;
class CastWiring;
class LocalMediaWiring;
class MenuWiring;

class CompositionRoot final : private app::Lifecycle::Host {
public:
    struct Options {
        std::string version = "0.0.0";
        // Absolute path of the running program (crash reports); none: this
        // process's.
        std::string executablePath;
        // Test seam: the stack the player search uses; none: the process-wide one.
        std::shared_ptr<tideplay::TidePlay> tidePlay;
        app::Lifecycle::Limits lifecycleLimits;
        // How long the opening of a URL or file waits before it moves the screens.
        std::chrono::milliseconds openDelay{1000};
        // Test seam: the browser screen's questions to the machine, its start
        // page's too; none: the machine's own.
        BrowserWiring::Services::Machine browserMachine;
    };

    // What the toolkit side makes before the root.
    struct Edges {
        tidelink::base::MainQueue& mainQueue;
        // The machine's address on the LAN the TV is on; "0.0.0.0" when not
        // on Wi-Fi. None: the machine's own. Every consumer reads this one.
        app::LanAddress::Reading wifiAddress = {};
        // Every interface's address, for the device report. None: the
        // machine's own.
        app::LanAddress::ListReading interfaceAddresses = {};
    };

    // Paths from the environment; the settings store is handed to the stack
    // here, before the stack's first call.
    CompositionRoot(Edges edges, app::AppPaths paths, Options options);
    ~CompositionRoot();
    CompositionRoot(const CompositionRoot&) = delete;
    CompositionRoot& operator=(const CompositionRoot&) = delete;

    app::AppDelegate& delegate() { return *delegate_; }
    // The services, for the toolkit side's views.
    const app::AppPaths& paths() const { return paths_; }
    app::NotificationCenter& notifications() { return notifications_; }
    app::AppSettings& settings() { return *settings_; }
    app::PlayerClient& playerClient() { return *playerClient_; }
    app::CheckNetworkPolicy& checkNetworkPolicy() { return *checkNetworkPolicy_; }
    app::Lifecycle& lifecycle() { return *lifecycle_; }
    app::Analytics& analytics() { return analytics_; }
    app::SilentPlayer& silentPlayer() { return silentPlayer_; }
    const std::string& version() const { return options_.version; }
    std::string userAgent() const;
    // The browser screen registers itself here (nullptr when it goes); none
    // until then.
    void setBrowserScreen(app::BrowserScreen* screen) { screens_.browser = screen; }
    // The screens registered so far.
    const app::ScreenSlots& screens() const { return screens_; }
    streaming::StreamProxy& proxy() { return proxy_; }
    streaming::LocalWebServer& webServer() { return webServer_; }
    // Where the bookmarks are backed up ("syncFolder").
    app::SyncFolder& syncFolder() { return *syncFolder_; }

    // The cast component: the session with the player search's devices, and
    // what the screens that cast use beside it.
    app::CastSession& castSession() { return *castSession_; }
    app::HostResolver& hostResolver() { return hostResolver_; }
    app::HandoffRequests& handoffRequests() { return *handoffRequests_; }
    app::NeighbourProbe& neighbourProbe() { return *neighbourProbe_; }
    std::string wifiAddress() const { return lanAddress_.current(); }

    // Each screen's wiring over these services: the toolkit's page attaches
    // its views there and detaches them when it goes.
    CastWiring& castWiring() { return *castWiring_; }
    BrowserWiring& browserWiring() { return *browserWiring_; }
    LocalMediaWiring& localMediaWiring() { return *localMediaWiring_; }
    MenuWiring& menuWiring() { return *menuWiring_; }

private:
    // Lifecycle::Host
    app::BrowserScreen* browserScreen() override { return screens_.browser; }
    void closePlayerSearch() override;
    void startServers() override;
    void stopServers() override;
    void playSilentPlayer() override { silentPlayer_.play(); }
    void pauseSilentPlayer() override { silentPlayer_.pause(); }

    // The start page of a kind (1 support, 2 browser, else the index).
    std::string defaultHomepage(int type) const;

    Edges edges_;
    Options options_;
    // The one ad-block list holder: the launch loads it, the web views'
    // content filter and the settings' lists read it, the shutdown cancels
    // its update. It goes after everything that examines with it.
    adblock::AdBlocker adBlocker_;
    // The one source of the machine's LAN address (the edge's reading).
    app::LanAddress lanAddress_;
    // Every TV the player search found: the proxy and the master reader
    // never reach them.
    std::shared_ptr<app::KnownTvAddresses> knownTvs_;
    // The proxy's threads call its environment, which reads the web
    // server's port and the TVs: all go after the proxy.
    streaming::LocalWebServer webServer_;
    app::MachineLanAddress proxyEnvironment_;
    streaming::StreamProxy proxy_;
    app::AppPaths paths_;
    app::NotificationCenter notifications_;
    std::unique_ptr<app::AppSettings> settings_;
    std::unique_ptr<app::PlayerClient> playerClient_;
    std::unique_ptr<app::NetworkConditions> networkConditions_;
    std::unique_ptr<app::CheckNetworkPolicy> checkNetworkPolicy_;
    app::Analytics analytics_;
    app::SilentPlayer silentPlayer_;
    app::ScreenSlots screens_;
    std::unique_ptr<app::UrlOpener> urlOpener_;
    std::unique_ptr<app::CrashReports> crashReports_;
    std::unique_ptr<app::Lifecycle> lifecycle_;
    std::unique_ptr<app::AppDelegate> delegate_;
    std::unique_ptr<app::SyncFolder> syncFolder_;
    std::unique_ptr<app::AppCastEnvironment> castEnvironment_;
    std::unique_ptr<app::CastSession> castSession_;
    app::HostResolver hostResolver_;
    std::unique_ptr<app::HandoffRequests> handoffRequests_;
    std::unique_ptr<app::NeighbourProbe> neighbourProbe_;
    std::unique_ptr<MenuWiring> menuWiring_;
    std::unique_ptr<CastWiring> castWiring_;
    std::unique_ptr<BrowserWiring> browserWiring_;
    std::unique_ptr<LocalMediaWiring> localMediaWiring_;
};

} // namespace orbelle::ui
