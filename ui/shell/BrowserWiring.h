#pragma once

// The browser screen's wiring: over the page and views the toolkit made, its
// controller with its content rules, the navigation policy, the router of
// the cast session's events, the network warnings and the owner of the
// found videos, joined to the cast screens' picker, hand-off and media
// controls (CastWiring); it registers the controller as the browser screen.
// detachBrowserScreen leaves no hook calling into a gone screen. Main thread
// only.

#include "ui/browser/found/FoundVideosController.h"
#include "ui/shell/CastWiring.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tidelink::base {
class MainQueue;
}

namespace orbelle::adblock {
class AdBlocker;
}

namespace orbelle::streaming {
class LocalWebServer;
}

namespace orbelle::app {
class AppPaths;
class AppSettings;
class CastSession;
struct CastEvent;
class CheckNetworkPolicy;
class HostResolver;
class LanAddress;
class NeighbourProbe;
class NetworkConditions;
class NotificationCenter;
class PlayerClient;
struct ScreenSlots;
} // namespace orbelle::app

namespace orbelle::ui {

class AlertPresenter;
class BrowserController;
class BrowserNavigation;
class BrowserView;
class CastEventRouter;
class ContentRuleStore;
class ContentRules;
class NetworkWarnings;
class Toast;
class WebView;

class BrowserWiring {
public:
    struct Services {
        tidelink::base::MainQueue& mainQueue;
        app::AppSettings& settings;
        app::NotificationCenter& notifications;
        app::ScreenSlots& screens;
        const app::AppPaths& paths;
        app::PlayerClient& playerClient;
        app::NetworkConditions& networkConditions;
        app::CheckNetworkPolicy& checkNetworkPolicy;
        app::CastSession& castSession;
        streaming::LocalWebServer& webServer;
        const app::LanAddress& lanAddress;
        adblock::AdBlocker& adBlocker;
        app::HostResolver& hostResolver;
        app::NeighbourProbe& neighbourProbe;
        // The picker, the hand-off and the media controls the screen uses.
        CastWiring& cast;
        // The start page of a kind (1 support, 2 browser, else the index).
        std::function<std::string(int type)> defaultHomepage;
        // Test seam: the machine's answers; none, the machine's own.
        struct Machine {
            // The neighbour probe from our address (true: not connected).
            std::function<void(const std::string& own, std::function<void(bool notConnected)> done)> probeNeighbour;
            // Low Data Mode, and a VPN on the path.
            std::function<bool()> constrained;
            std::function<bool()> usingVpn;
            // Whether a program here takes links of a scheme.
            std::function<bool(const std::string& scheme)> canOpenScheme;
            // A host's addresses (none: not found).
            std::function<void(const std::string& host, std::function<void(std::vector<std::string>)> done)>
                resolveHost;
        } machine = {};
    };

    // What the browser screen shows and asks, made with the main window: the
    // page and its views as the controllers see them, and what only the
    // toolkit does for them.
    struct BrowserScreen {
        AlertPresenter& alerts;
        // The page as its controller sees it, and the page's web view.
        BrowserView& view;
        WebView& mainView;
        Toast& toast;
        // Where the web views' content-rule lists are compiled and installed.
        ContentRuleStore& contentRuleStore;
        // A rule list's source file in one read; none when it cannot be read.
        std::function<std::optional<std::string>(const std::string& path)> readRuleSource;
        // The found-video row as the page draws it.
        FoundVideosController::RowView row;
        // A new view sharing the main view's session, scripts and rules.
        std::function<std::unique_ptr<WebView>()> makePopup;
        std::function<void()> hideActivityOverlay;
        // The browser is the side menu's top screen.
        std::function<bool()> browserOnTop;
        // Hands an address the browser does not open to its program; false
        // when none took it.
        std::function<bool(const std::string& uri)> openExternally;
        // The header's subtitle names the connected TV (none: no TV).
        std::function<void(const std::optional<std::string>& tv)> setConnectedTv;
        // Its setRowShown only shows or hides the row: this redraws it.
        CastWiring::MediaViews media;
    };

    explicit BrowserWiring(Services services);
    ~BrowserWiring();
    BrowserWiring(const BrowserWiring&) = delete;
    BrowserWiring& operator=(const BrowserWiring&) = delete;

    // Where the web views keep their data, and the browser's user agent.
    const app::AppPaths& paths() const { return services_.paths; }
    std::string userAgent() const;
    // The picker, the hand-off and the media controls beside the screen.
    CastWiring& cast() { return services_.cast; }

    // Makes the browser screen's controller over these, with its content
    // rules, the hand-off's view of its page, the picker and the hand-off,
    // the navigation policy, the router of the cast session's events, the
    // network warnings, the found videos and the media controls, and
    // registers it as the browser screen.
    BrowserController& attachBrowserScreen(BrowserScreen screen);
    // The screen's set-up (the start page, the device search, the intro),
    // then the cast session's device check and automatic connect.
    void startBrowserScreen();
    // The found-video row `row` was clicked (app.cast-video): the owner of
    // the found videos names its value, the hand-off picks it.
    void pickFoundVideo(std::int64_t row = 0);
    // "Cast now" in the share popover: the hand-off's cast of the found
    // video.
    void castNowFromShare();
    // The page goes: its controllers, the media controls, the picker and
    // the hand-off with it; no hook is left calling into them.
    void detachBrowserScreen();
    // None until the screen is attached.
    BrowserController* browserController() { return browser_.get(); }
    FoundVideosController* foundVideos() { return foundVideos_.get(); }
    BrowserNavigation* browserNavigation() { return navigation_.get(); }
    NetworkWarnings* networkWarnings() { return networkWarnings_.get(); }

private:
    // The connection's overlays on the page's toast; a tap goes to the
    // picker.
    void showCastOverlay(Toast& toast, const app::CastEvent& event);

    Services services_;
    std::unique_ptr<ContentRules> contentRules_;
    std::unique_ptr<BrowserController> browser_;
    std::unique_ptr<BrowserNavigation> navigation_;
    std::unique_ptr<CastEventRouter> castEvents_;
    std::unique_ptr<NetworkWarnings> networkWarnings_;
    std::unique_ptr<FoundVideosController> foundVideos_;
};

} // namespace orbelle::ui
