#pragma once

// The composition root: builds the application below the views, as typed
// members, in the order each needs the others, and owns it for the life of
// the process: every service (settings, paths, notifications, the player
// search, the network conditions and probe, analytics, the silent player,
// the URL opener, crash reports, the background policy, the servers, the
// ad-block lists, the LAN address) and the delegate that launches and shuts
// down over them. What only the toolkit can make comes in as edges: at the
// start (Edges) or once its window made them (attachBrowserScreen and the
// other attach calls). The toolkit side asks it for what each view binds
// to. Main thread only.

#include "AdBlocker/AdBlocker.h"
#include "app/base/AppPaths.h"
#include "app/base/NotificationCenter.h"
#include "app/cast/CastSession.h"
#include "app/cast/HandoffRequests.h"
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
#include "ui/browser/FoundVideosController.h"
#include "ui/cast/PlaybackBar.h"
#include "ui/cast/VideoHandoff.h"
#include "ui/bookmarks/BookmarksView.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
class IdleInhibitor;
class NetworkConditions;
class PlayerClient;
class UrlOpener;
class MprisService;
class Navigator;
class XdgEmailComposer;
class PixbufImageConverter;
class SyncFolder;
class QueuedHttpFetch;
} // namespace orbelle::app

namespace orbelle::localmedia {
class ItemDetailsWorker;
class MediaLibrary;
class MediaPreparer;
class Thumbnailer;
} // namespace orbelle::localmedia

namespace tidelink::base {
class SerialQueue;
}

namespace orbelle::ui {

class ActivityOverlay;
class AdBlockerLists;
class AlertPresenter;
class BookmarksController;
class BrowserController;
class BrowserNavigation;
class BrowserView;
class CastEventRouter;
class CastPicker;
class ContentRuleStore;
class ContentRules;
class HandoffServices;
class IntroController;
class IntroView;
class LocalMediaController;
class LocalMediaView;
class MediaControls;
class MenuController;
class NetworkWarnings;
class RelatedAppsController;
class RelatedAppsView;
class SettingsController;
class Toast;
class WebView;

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

    // What the picker and the hand-off show and ask, made with the browser
    // screen.
    struct CastScreens {
        AlertPresenter& alerts;
        // The browser screen's page as the hand-off sees it.
        VideoHandoff::Page& page;
        // The browser is the side menu's top screen.
        std::function<bool()> browserOnTop;
        std::function<void()> openSettings;
    };

    // The views the media controls drive, made with the browser screen.
    struct MediaViews {
        PlaybackBar::View& barView;
        // The playback bar's items are in the bottom bar (true) or not.
        std::function<void(bool shown)> setBarShown;
        // The found-video row is in the bottom bar (true, and it reloads) or
        // taken out.
        std::function<void(bool shown)> setRowShown;
        // The window comes forward, and the application's own way out.
        std::function<void()> raise;
        std::function<void()> quit;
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
        // Its setRowShown only shows or hides the row: the root redraws it.
        MediaViews media;
    };

    // What the local-media screen shows and asks, made with its page.
    struct LocalMediaScreen {
        LocalMediaView& view;
        AlertPresenter& alerts;
    };

    // What the side menu and the settings screen show and ask, made with
    // the window.
    struct MenuScreens {
        app::Navigator& navigator;
        AlertPresenter& alerts;
        app::IdleInhibitor& idleInhibitor;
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

    // Makes the device picker and the found video's hand-off over these.
    void attachCastScreens(CastScreens screens);
    // They go: the picker and the hand-off with them.
    void detachCastScreens();
    // None until the screens are attached.
    CastPicker* castPicker() { return castPicker_.get(); }
    VideoHandoff* videoHandoff() { return handoff_.get(); }

    // Makes the playback bar's and the bottom toolbar's controls over these
    // views, and the desktop's media controls (MPRIS) over them.
    MediaControls& attachMediaViews(MediaViews views);
    // The views go: the media controls with them.
    void detachMediaViews();
    // None until the views are attached.
    MediaControls* mediaControls() { return mediaControls_.get(); }
    app::MprisService* mpris() { return mpris_.get(); }

    // Makes the browser screen's controller over these, with its content
    // rules, the hand-off's view of its page, the picker and the hand-off
    // (attachCastScreens), the navigation policy, the router of the cast
    // session's events, the network warnings, the found videos and the
    // media controls (attachMediaViews), and registers it as the browser
    // screen.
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

    // Makes the local-media screen's controller and its services (the
    // library over the user's Pictures, Videos and Music folders, the
    // preparer, the thumbnails and details, the listing worker), joined to
    // the cast session and to the application's background and return.
    LocalMediaController& attachLocalMedia(LocalMediaScreen screen);
    // The page goes: the controller and its services with it.
    void detachLocalMedia();
    // None until the page is attached.
    LocalMediaController* localMedia() { return localMedia_.get(); }

    // Makes the settings screen's controller (with the ad-block lists over
    // the process's list holder) and the side menu's, which is the
    // support-mail slot and hands the settings screen the browser's
    // address.
    void attachMenuScreens(MenuScreens screens);
    // The window goes: the controllers with it.
    void detachMenuScreens();
    // None until the screens are attached.
    SettingsController* settingsController() { return settingsController_.get(); }
    MenuController* menuController() { return menu_.get(); }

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
    // The proxy's threads call its environment: it goes after the proxy.
    app::MachineLanAddress proxyEnvironment_;
    streaming::StreamProxy proxy_;
    streaming::LocalWebServer webServer_;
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
    std::unique_ptr<CastPicker> castPicker_;
    std::unique_ptr<HandoffServices> handoffServices_;
    std::unique_ptr<VideoHandoff> handoff_;
    std::unique_ptr<MediaControls> mediaControls_;
    // Owning the bus name anew would make the desktop's player widget
    // flicker: it lives as long as the views.
    std::unique_ptr<app::MprisService> mpris_;

    // The connection's overlays on the page's toast; a tap goes to the
    // picker.
    void showCastOverlay(Toast& toast, const app::CastEvent& event);

    std::unique_ptr<ContentRules> contentRules_;
    std::unique_ptr<BrowserController> browser_;
    std::unique_ptr<BrowserNavigation> navigation_;
    std::unique_ptr<CastEventRouter> castEvents_;
    std::unique_ptr<NetworkWarnings> networkWarnings_;
    std::unique_ptr<FoundVideosController> foundVideos_;

    std::unique_ptr<app::PixbufImageConverter> images_;
    std::unique_ptr<localmedia::MediaLibrary> library_;
    std::unique_ptr<localmedia::MediaPreparer> preparer_;
    std::unique_ptr<localmedia::Thumbnailer> thumbnailer_;
    std::unique_ptr<localmedia::ItemDetailsWorker> details_;
    std::unique_ptr<tidelink::base::SerialQueue> listing_;
    std::shared_ptr<LocalMediaController> localMedia_;
    app::NotificationCenter::Subscription localMediaBackground_;
    app::NotificationCenter::Subscription localMediaForeground_;
    std::unique_ptr<app::XdgEmailComposer> mail_;
    std::unique_ptr<AdBlockerLists> adBlockLists_;
    std::unique_ptr<SettingsController> settingsController_;
    std::unique_ptr<MenuController> menu_;

public:
    // The bookmarks, introduction and related-apps screens.

    // One bookmarks screen: the page under the side menu, the browser's
    // popover or the modal window, each with a controller of its own.
    struct BookmarksScreen {
        BookmarksMode mode;
        BookmarksView& view;
        AlertPresenter& alerts;
        ActivityOverlay& overlay;
        // The side-menu container; none where the screen has no menu.
        app::Navigator* navigator = nullptr;
    };

    // The introduction, made each time it is presented.
    struct IntroScreen {
        IntroView& view;
        // After its last button sent the browser home and started the
        // local-network probe.
        std::function<void()> finished;
    };

    // The related-apps page of the side-menu container.
    struct RelatedAppsScreen {
        RelatedAppsView& view;
        ActivityOverlay& overlay;
    };

    // Makes a bookmarks screen's controller over the documents folder's
    // bookmark file and the sync folder, opening into the registered
    // browser screen. Several screens live at once: one controller each.
    BookmarksController& attachBookmarks(BookmarksScreen screen);
    // That view goes: its controller with it.
    void detachBookmarks(BookmarksView& view);
    // None unless the view is attached.
    BookmarksController* bookmarks(BookmarksView& view);

    // Makes the introduction's controller; its last page sends the browser
    // home and probes the local network, never as a first run.
    IntroController& attachIntro(IntroScreen screen);
    void detachIntro();
    // None unless attached.
    IntroController* intro() { return intro_.get(); }

    // Makes the related-apps page's controller with the application's HTTP
    // client on a worker of its own ("http_fetch").
    RelatedAppsController& attachRelatedApps(RelatedAppsScreen screen);
    void detachRelatedApps();
    // None unless attached.
    RelatedAppsController* relatedApps() { return relatedApps_.get(); }

private:
    std::vector<std::pair<BookmarksView*, std::shared_ptr<BookmarksController>>> bookmarks_;
    std::unique_ptr<IntroController> intro_;
    std::unique_ptr<app::QueuedHttpFetch> relatedAppsFetch_;
    std::unique_ptr<RelatedAppsController> relatedApps_;
};

} // namespace orbelle::ui
