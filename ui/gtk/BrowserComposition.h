#pragma once

// The browser screen put together: the WebKit session and main view, the
// GTK page with its toasts, the controller registered with the application
// delegate, and the website data the settings clear. Made when the main
// window opens; lives as long as the application. Main thread only.

#include <memory>

namespace orbelle::app {
class AppDelegate;
}
namespace orbelle::browser {
class PageScripts;
class WebKitSession;
class WebKitView;
class WebKitWebsiteData;
} // namespace orbelle::browser
namespace orbelle::ui {
class AlertPresenter;
class BrowserController;
class FoundVideosController;
class WebsiteData;
} // namespace orbelle::ui

namespace orbelle::ui::gtk {

class BrowserPage;
class FoundVideoRowView;
class MainWindow;
class SharePopover;
class ToastOverlay;

class BrowserComposition {
public:
    BrowserComposition(app::AppDelegate& delegate, AlertPresenter& alerts, MainWindow& window);
    ~BrowserComposition();
    BrowserComposition(const BrowserComposition&) = delete;
    BrowserComposition& operator=(const BrowserComposition&) = delete;

    // The screen's set-up (the start page, the device search, the intro).
    void start();

    BrowserController& controller() { return *controller_; }
    BrowserPage& page() { return *page_; }
    ToastOverlay& toast() { return *toast_; }
    WebsiteData& websiteData();
    browser::WebKitSession& session() { return *session_; }
    FoundVideosController& foundVideos() { return *foundVideos_; }

private:
    void joinPageScripts();
    void showSharePopover();
    // The found-video row was clicked: the cast hand-off's pick of row 0.
    void pickFoundVideo();
    // "Cast now" in the share popover: the hand-off's cast of the found video.
    void castNowFromShare();

    app::AppDelegate& delegate_;
    std::unique_ptr<browser::WebKitSession> session_;
    std::unique_ptr<browser::WebKitView> mainView_;
    std::unique_ptr<ToastOverlay> toast_;
    std::unique_ptr<BrowserPage> page_;
    std::unique_ptr<BrowserController> controller_;
    std::unique_ptr<browser::WebKitWebsiteData> websiteData_;
    // Held by the page's bottom bar.
    FoundVideoRowView* row_ = nullptr;
    std::unique_ptr<FoundVideosController> foundVideos_;
    std::unique_ptr<browser::PageScripts> pageScripts_;
    std::unique_ptr<SharePopover> share_;
};

} // namespace orbelle::ui::gtk
