#pragma once

// The browser screen: address rules, navigation buttons, page loading and
// its error page, the header and bottom bars, and the screen's reactions to
// the application's states. Drives a BrowserView and the main WebView
// (plus at most one pop-up view); the GTK page forwards its events here.
// Main thread only.

#include "app/base/BrowserScreen.h"
#include "app/base/NotificationCenter.h"
#include "sdk/cpp/base/MainQueue.h"
#include "app/cast/CastState.h"
#include "ui/browser/BrowserState.h"
#include "ui/base/WebView.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orbelle::app {
class AppSettings;
class CastSession;
class Navigator;
} // namespace orbelle::app

namespace orbelle::ui {

class AlertPresenter;
class BrowserNavigation;
class BrowserView;
class FoundVideosController;
class MediaControls;
class NetworkWarnings;
struct Alert;
struct AlertAnswer;

struct BrowserControllerLimits {
    std::chrono::milliseconds relayoutDelay{1000};
    std::chrono::milliseconds introDelay{300};
    std::chrono::milliseconds externUrlDelay{1000};
    std::chrono::milliseconds fullScreenSheetDelay{5000};
    // "Skip Video-Ad" offers the sheet again after this.
    std::chrono::milliseconds sheetAgainDelay{5000};
    // "Cast now" without a TV asks for one after this.
    std::chrono::milliseconds notConnectedDelay{2000};
};

class BrowserController final : public app::BrowserScreen {
public:
    using Limits = BrowserControllerLimits;

    // The desktop agent "fakeuseragent" switches to.
    static constexpr char kDesktopUserAgent[] =
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
        "Version/16.4 Safari/605.1.15";
    static constexpr char kReloadWebViewNotification[] = "reloadWebView";
    // The sheet over a page's video playing full screen.
    static constexpr int kFullScreenSheet = 3;

    struct Dependencies {
        tidelink::base::MainQueue& mainQueue;
        app::AppSettings& settings;
        app::NotificationCenter& notifications;
        AlertPresenter& alerts;
        // None before the window exists.
        std::function<app::Navigator*()> navigator;
        // The application delegate's built-in start page of that type.
        std::function<std::string(int type)> defaultHomepage;
        // The application's own user agent.
        std::string userAgent;
        std::function<bool()> lowPowerMode;
        // The player search: started at set-up, resumed in the foreground,
        // closed when the application lets it go.
        std::function<void()> startDeviceSearch;
        std::function<void()> resumeDeviceSearch;
        std::function<void()> closeDeviceSearch;
        // The local-network probe on becoming active (may be empty).
        std::function<void()> checkNetworkPolicy;
        std::string searchHost;
        // The start-page folders whose "index.html" a reload refreshes.
        std::vector<std::string> startPageFolders;
        // The video site: host suffix and its exact "www." host.
        std::string videoSiteSuffix;
        std::string videoSiteWwwHost;
    };

    BrowserController(Dependencies dependencies, BrowserView& view, WebView& mainView, Limits limits = {});
    ~BrowserController() override;
    BrowserController(const BrowserController&) = delete;
    BrowserController& operator=(const BrowserController&) = delete;

    // The screen's set-up: observers, the device search, the bars, the
    // start page when the intro was done, and the intro shortly after.
    void start();

    // The cast session the screen shows and tells what the user does
    // (none detaches: nothing is found or cast).
    void attachCast(app::CastSession* session) { cast_ = session; }
    app::CastSession* castSession() const { return cast_; }
    // The playback bar and the desktop's media controls, made once the cast
    // session exists (none: they went).
    void setMediaControls(MediaControls* controls);
    MediaControls* mediaControls() { return mediaControls_; }
    // The attached session's state; without one, that of a session that
    // found nothing.
    const app::CastState& castState() const;

    BrowserState& state() { return state_; }
    const BrowserState& state() const { return state_; }
    WebView& mainView() { return main_; }
    WebView* popupView() { return popup_.get(); }

    // Address rules.
    void go() override;
    void goWithReferer(const std::string& referer);
    void goHome() override;
    void reloadWebView();
    void reloadWebsite();
    void checkExternUrl();
    // Opens entry `index` of the frame list with the field's text as referer.
    void openFrame(std::size_t index);
    void openFrameList();
    // The page scripts reported the page's frames: the frames bar shows
    // exactly while there are some.
    void framesBarChanged(bool visible);
    // The owner of the page's found videos: told when a page starts and is
    // left, asked for the frames (none: nothing is found).
    void setFoundVideos(FoundVideosController* found) { found_ = found; }
    // Runs when the main view's title changed.
    void setPageTitleChanged(std::function<void()> changed) { pageTitleChanged_ = std::move(changed); }
    // The main view's address changed (the found videos' skip-ad reload).
    void setAddressChanged(std::function<void()> changed) { addressChanged_ = std::move(changed); }
    // What the full-screen sheet's "Cast now" does through the hand-off and
    // the picker.
    struct SheetHooks {
        std::function<void()> castNowFromActivity;
        std::function<void()> showNotConnected;
    };
    void setSheetHooks(SheetHooks hooks) { sheetHooks_ = std::move(hooks); }

    // Address field.
    void search();
    void textFieldDidBeginEditing();
    void textFieldShouldReturn();
    void textFieldDidEndEditing();
    void cancel();

    // Navigation buttons.
    void goBack();
    void goForward();
    void stop() override;
    void reload();
    void openBookmarks();
    void toggleMenu();

    // The pop-up view made by the navigation policy: shown at once, or kept
    // hidden below the main view until raisePopup.
    void adoptPopup(std::unique_ptr<WebView> popup, bool shown = true);
    void closePopup();
    void raisePopup();
    // A pop-up the user has not seen is stopped and dropped.
    void dropHiddenPopup();
    bool popupShown() const { return popup_ && popupShown_; }

    // The navigation policy the views' decisions, new windows and load ends
    // go to (none: the engine decides alone).
    void setNavigation(BrowserNavigation* navigation) { navigation_ = navigation; }
    BrowserNavigation* navigation() const { return navigation_; }
    // The network warnings shown over the screen (none: their answers do
    // nothing). The warnings join and leave by themselves.
    void setNetworkWarnings(NetworkWarnings* warnings) { networkWarnings_ = warnings; }
    NetworkWarnings* networkWarnings() const { return networkWarnings_; }
    // Loads `url` in the main view as the screen's page, with `referer`.
    void loadInMainView(const std::string& url, const std::string& referer);

    // Bars.
    void toggleToolbar();
    void updateToolbarItems();
    void updateButtonStates();
    // The window's shape changed.
    void orientationChanged();

    // Page loading.
    void checkFakeUserAgent();
    void updateAddress();
    std::string websiteTitle() const { return main_.title(); }
    std::string websiteUrl() const { return main_.uri(); }

    // Application states.
    void applicationDidBecomeActive();
    void applicationWillEnterForeground();
    void checkDesktopAndLowPowerMode();
    void showIntro();

    // Alerts.
    void showMessage(const std::string& message, const std::string& title);
    void answerAlert(const AlertAnswer& answer);
    void openSettings();
    // Shows a tagged alert whose answer goes to answerAlert.
    void present(int tag, const std::string& title, const std::string& message, std::vector<std::string> buttons);
    // The full-screen sheet's answers.
    void castNowFromSheet();
    void skipAdFromSheet();
    // A tagged alert answered through the dispatch.
    void presentAlert(Alert alert);

    // BrowserScreen
    std::string addressText() const override;
    void setAddressText(const std::string& text) override;
    std::string pageTitle() const override { return websiteTitle(); }
    bool isMediaLoaded() const override;
    // Connected and the TV's player plays.
    bool isPlayingMedia() const;
    void didEnterBackground() override;
    void castStoppedInBackground() override;

private:
    // Every load the user starts forgets the page's video, here and in the
    // cast session.
    void leavePageVideo();
    void load(const std::string& referer);
    void observe(WebView& view, bool isMain);
    void loadingChanged(bool loading);
    void loadFailed(WebView& view, const LoadError& error);
    void loadFinished();
    void fullScreenChanged(bool fullScreen);
    void showFullScreenSheet();
    // The page's frames; none without the found videos' owner.
    const std::optional<std::vector<std::string>>& frames() const;
    // Runs `job` after `delay` unless the controller is gone by then.
    void later(std::chrono::milliseconds delay, std::function<void()> job);
    std::string homepage(int type) const { return deps_.defaultHomepage(type); }
    bool isTablet() const { return true; }

    Dependencies deps_;
    BrowserView& view_;
    WebView& main_;
    Limits limits_;
    app::CastSession* cast_ = nullptr;
    MediaControls* mediaControls_ = nullptr;
    std::unique_ptr<WebView> popup_;
    bool popupShown_ = false;
    // Whether the pop-up's page has an opener, once its page has said.
    std::shared_ptr<std::optional<bool>> popupHasOpener_;
    BrowserNavigation* navigation_ = nullptr;
    NetworkWarnings* networkWarnings_ = nullptr;
    BrowserState state_;
    bool fullScreen_ = false;
    FoundVideosController* found_ = nullptr;
    std::function<void()> pageTitleChanged_;
    std::function<void()> addressChanged_;
    SheetHooks sheetHooks_;
    std::vector<app::NotificationCenter::Subscription> subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orbelle::ui
