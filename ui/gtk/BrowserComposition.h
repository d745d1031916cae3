#pragma once

// The browser screen's toolkit side: the WebKit session and main view, the
// GTK page with its toasts, the found-video row, the playback bar and the
// share popover, the page scripts and the website data the settings clear.
// The browser wiring makes the screen's controllers over them and this binds the
// widgets to those. Made when the main window opens; lives as long as the
// application. Main thread only.

#include <memory>

namespace orbelle::browser {
class PageScripts;
class WebKitContentRuleStore;
class WebKitSession;
class WebKitView;
class WebKitWebsiteData;
} // namespace orbelle::browser
namespace orbelle::ui {
class AlertPresenter;
class BrowserWiring;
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
    BrowserComposition(BrowserWiring& wiring, AlertPresenter& alerts, MainWindow& window);
    ~BrowserComposition();
    BrowserComposition(const BrowserComposition&) = delete;
    BrowserComposition& operator=(const BrowserComposition&) = delete;

    BrowserPage& page() { return *page_; }
    ToastOverlay& toast() { return *toast_; }
    WebsiteData& websiteData();
    browser::WebKitSession& session() { return *session_; }

private:
    // The row and the playback bar in the page's bottom bar.
    void makeBottomBar();
    void bindWidgets();
    void showSharePopover();

    BrowserWiring& wiring_;
    std::unique_ptr<browser::WebKitSession> session_;
    std::unique_ptr<browser::WebKitView> mainView_;
    std::unique_ptr<ToastOverlay> toast_;
    std::unique_ptr<browser::WebKitContentRuleStore> contentRuleStore_;
    std::unique_ptr<BrowserPage> page_;
    std::unique_ptr<browser::WebKitWebsiteData> websiteData_;
    // Held by the page's bottom bar.
    FoundVideoRowView* row_ = nullptr;
    std::unique_ptr<browser::PageScripts> pageScripts_;
    std::unique_ptr<SharePopover> share_;
    // Held by the page's bottom bar.
    PlaybackBarView* playbackBar_ = nullptr;
};

} // namespace orbelle::ui::gtk
