#pragma once

// The browser screen put together: the WebKit session and main view, the
// GTK page with its toasts, the controller registered with the application
// delegate, the picker and the video hand-off over the root's cast session,
// and the website data the settings clear. Made when the main window opens;
// lives as long as the application. Main thread only.

#include <memory>

namespace orbelle::app {
class AppDelegate;
class CastSession;
struct CastEvent;
} // namespace orbelle::app
namespace orbelle::browser {
class PageScripts;
class WebKitContentRuleStore;
class WebKitSession;
class WebKitView;
class WebKitWebsiteData;
} // namespace orbelle::browser
namespace orbelle::ui {
class AlertPresenter;
class BrowserController;
class BrowserHandoffPage;
class BrowserNavigation;
class CastEventRouter;
class CastPicker;
class CompositionRoot;
class ContentRules;
class MediaControls;
class VideoHandoff;
class FoundVideosController;
class NetworkWarnings;
class WebsiteData;
} // namespace orbelle::ui

namespace orbelle::ui::gtk {

class BrowserPage;
class FoundVideoRowView;
class MainWindow;
class PlaybackBarView;
class SharePopover;
class ToastOverlay;

class BrowserComposition {
public:
    BrowserComposition(CompositionRoot& root, AlertPresenter& alerts, MainWindow& window);
    ~BrowserComposition();
    BrowserComposition(const BrowserComposition&) = delete;
    BrowserComposition& operator=(const BrowserComposition&) = delete;

    // The screen's set-up (the start page, the device search, the intro),
    // then the cast session's device check and automatic connect.
    void start();

    BrowserController& controller() { return *controller_; }
    BrowserPage& page() { return *page_; }
    ToastOverlay& toast() { return *toast_; }
    WebsiteData& websiteData();
    browser::WebKitSession& session() { return *session_; }

private:
    // The root's, once this screen attached its views.
    app::CastSession& castSession();
    CastPicker& castPicker();
    VideoHandoff& videoHandoff();
    MediaControls& mediaControls();

    void showCastOverlay(const app::CastEvent& event);
    // The header's subtitle follows the connected TV.
    void showConnectedTv();
    FoundVideosController& foundVideos() { return *foundVideos_; }

private:
    void joinPageScripts();
    // The playback bar beside the found-video row, bound to the root's media
    // controls.
    void joinMediaControls();
    // The navigation policy, the redirect guard and pop-ups.
    void joinNavigation();
    void showSharePopover();
    // The found-video row was clicked: the cast hand-off's pick of row 0.
    void pickFoundVideo();
    // "Cast now" in the share popover: the hand-off's cast of the found video.
    void castNowFromShare();

    CompositionRoot& root_;
    app::AppDelegate& delegate_;
    MainWindow& window_;
    std::unique_ptr<browser::WebKitSession> session_;
    std::unique_ptr<browser::WebKitView> mainView_;
    std::unique_ptr<ToastOverlay> toast_;
    std::unique_ptr<browser::WebKitContentRuleStore> contentRuleStore_;
    std::unique_ptr<ContentRules> contentRules_;
    std::unique_ptr<BrowserPage> page_;
    std::unique_ptr<BrowserController> controller_;
    std::unique_ptr<browser::WebKitWebsiteData> websiteData_;
    std::unique_ptr<CastEventRouter> castEvents_;
    std::unique_ptr<BrowserNavigation> navigation_;
    std::unique_ptr<BrowserHandoffPage> handoffPage_;
    // Held by the page's bottom bar.
    FoundVideoRowView* row_ = nullptr;
    std::unique_ptr<FoundVideosController> foundVideos_;
    std::unique_ptr<browser::PageScripts> pageScripts_;
    std::unique_ptr<SharePopover> share_;
    std::unique_ptr<NetworkWarnings> networkWarnings_;
    // Held by the page's bottom bar.
    PlaybackBarView* playbackBar_ = nullptr;
};

} // namespace orbelle::ui::gtk
