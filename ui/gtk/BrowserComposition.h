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
class WebKitSession;
class WebKitView;
class WebKitWebsiteData;
} // namespace orbelle::browser
namespace orbelle::ui {
class AlertPresenter;
class BrowserController;
class WebsiteData;
} // namespace orbelle::ui

namespace orbelle::ui::gtk {

class BrowserPage;
class MainWindow;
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

private:
    app::AppDelegate& delegate_;
    std::unique_ptr<browser::WebKitSession> session_;
    std::unique_ptr<browser::WebKitView> mainView_;
    std::unique_ptr<ToastOverlay> toast_;
    std::unique_ptr<BrowserPage> page_;
    std::unique_ptr<BrowserController> controller_;
    std::unique_ptr<browser::WebKitWebsiteData> websiteData_;
};

} // namespace orbelle::ui::gtk
