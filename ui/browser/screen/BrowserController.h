#pragma once

// The browser screen: address rules, navigation buttons, page loading and
// its error page, the header and bottom bars, and the screen's reactions to
// the application's states. Drives a BrowserView and the main WebView; its
// parts own the pop-up (BrowserPopups), the full-screen sheet
// (FullScreenSheet), the device notice (DeviceNotice) and what goes to the
// cast session (BrowserCastLink).
// The GTK page forwards its events here. Main thread only.

#include "app/base/BrowserScreen.h"
#include "app/base/NotificationCenter.h"
#include "sdk/cpp/base/MainQueue.h"
#include "app/cast/CastState.h"
#include "ui/browser/base/BrowserCastLink.h"
#include "ui/browser/base/ScreenPage.h"
#include "ui/browser/screen/BrowserPopups.h"
#include "ui/browser/screen/BrowserState.h"
#include "ui/browser/screen/DeviceNotice.h"
#include "ui/browser/screen/FullScreenSheet.h"
#include "ui/base/WebView.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orbelle::app {
class AppSettings;
class Navigator;
} // namespace orbelle::app

namespace orbelle::ui {

class AlertPresenter;
class BrowserNavigation;
class BrowserView;
class FoundVideosController;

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

class BrowserController final : public app::BrowserScreen, public ScreenPage {
public:
    using Limits = BrowserControllerLimits;

    // The desktop agent "fakeuseragent" switches to.
    static constexpr char kDesktopUserAgent[] =
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
        "Version/16.4 Safari/605.1.15";
    static constexpr char kReloadWebViewNotification[] = "reloadWebView";
    // The sheet over a page's video playing full screen.
    static constexpr int kFullScreenSheet = FullScreenSheet::kTag;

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
        // The player search without a cast session (the cast link's).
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

    // What goes to the cast session, the pop-up, the full-screen sheet.
    BrowserCastLink& castLink() { return castLink_; }
    const app::CastState& castState() const { return castLink_.state(); }
    BrowserPopups& popups() { return popups_; }
    FullScreenSheet& fullScreenSheet() { return sheet_; }
    DeviceNotice& deviceNotice() { return deviceNotice_; }

    // The address the screen regards as its current page.
    const std::string& originalUrl() const override { return state_.originalUrl; }
    // The view was loading at its last loading change.
    bool isLoading() const { return state_.isLoading; }
    // The user is editing the address.
    bool isEditingAddress() const { return state_.showTextField; }
    WebView& mainView() override { return main_; }

    // Address rules.
    void go() override;
    void goWithReferer(const std::string& referer);
    void goHome() override;
    void reloadWebView();
    void reloadWebsite();
    void checkExternUrl();
    // The page's frames, through their owner.
    void openFrameList();
    // The page scripts reported the page's frames: the frames bar shows
    // exactly while there are some.
    void framesBarChanged(bool visible) override;
    // The owner of the page's found videos and frames: told when a page
    // starts and is left (none: nothing is found).
    void setFoundVideos(FoundVideosController* found) { found_ = found; }
    // Runs when the main view's title changed.
    void setPageTitleChanged(std::function<void()> changed) { pageTitleChanged_ = std::move(changed); }
    // The main view's address changed (the found videos' skip-ad reload).
    void setAddressChanged(std::function<void()> changed) { addressChanged_ = std::move(changed); }
    // Address field.
    void search() override;
    void textFieldDidBeginEditing();
    void textFieldShouldReturn();
    void textFieldDidEndEditing();
    void cancel();

    // Navigation buttons.
    void goBack();
    void goForward();
    void stop() override;
    void reload() override;
    void openBookmarks();
    void toggleMenu();

    // The navigation policy the views' decisions, new windows and load ends
    // go to (none: the engine decides alone).
    void setNavigation(BrowserNavigation* navigation) { navigation_ = navigation; }
    BrowserNavigation* navigation() const { return navigation_; }
    // Loads `url` in the main view as the screen's page, with `referer`.
    void loadInMainView(const std::string& url, const std::string& referer) override;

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
    void showIntro();

    // The settings page.
    void openSettings();

    // BrowserScreen, ScreenPage
    std::string addressText() const override;
    void setAddressText(const std::string& text) override;
    std::string pageTitle() const override { return websiteTitle(); }
    bool mayHaveMediaLoaded() const override { return castLink_.mayHaveMediaLoaded(); }
    void didEnterBackground() override;
    void castStoppedInBackground() override;

    // ScreenPage: the pop-up.
    WebView* adoptPopup(std::unique_ptr<WebView> popup, bool shown) override;
    void closePopup() override { popups_.close(); }
    void raisePopup() override { popups_.raise(); }
    void dropHiddenPopup() override { popups_.dropHidden(); }

private:
    // Every load the user starts forgets the page's video, here and in the
    // cast session.
    void leavePageVideo();
    void load(const std::string& referer);
    void observeMain();
    void loadingChanged(bool loading);
    void loadFailed(WebView& view, const LoadError& error);
    void loadFinished();
    WebView::Events popupEvents(WebView& popup);
    // Runs `job` after `delay` unless the controller is gone by then.
    void later(std::chrono::milliseconds delay, std::function<void()> job);
    std::string homepage(int type) const { return deps_.defaultHomepage(type); }

    Dependencies deps_;
    BrowserView& view_;
    WebView& main_;
    Limits limits_;
    BrowserNavigation* navigation_ = nullptr;
    BrowserState state_;
    FoundVideosController* found_ = nullptr;
    std::function<void()> pageTitleChanged_;
    std::function<void()> addressChanged_;
    BrowserCastLink castLink_;
    BrowserPopups popups_;
    FullScreenSheet sheet_;
    DeviceNotice deviceNotice_;
    std::vector<app::NotificationCenter::Subscription> subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orbelle::ui
