#pragma once

// The browser screen as navigation and window delegate of its views: runs
// the navigation policy on every decision, holds back the response of a
// cross-site script navigation for the redirect guard, makes pop-ups, and
// carries out app links, product-site commands, the store page and the
// streaming-service notice (dialog 112). Main thread only.

#include "app/base/ProductAddresses.h"
#include "ui/browser/navigation/NavigationPolicy.h"
#include "ui/browser/navigation/RedirectGuard.h"
#include "ui/base/WebView.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace orbelle::app {
class FeedbackHook;
class Navigator;
} // namespace orbelle::app

namespace orbelle::ui {

class AlertPresenter;
class ScreenPage;
class Toast;
struct AlertAnswer;

class BrowserNavigation {
public:
    using Sites = app::product::NavigationSites;
    static constexpr int kStreamingNoticeTag = 112;

    struct Services {
        // A program takes addresses of this scheme.
        std::function<bool(const std::string& scheme)> canOpenScheme;
        // Hands the address to its program; false when none took it.
        std::function<bool(const std::string& uri)> openUri;
        std::function<bool()> canSendMail;
        std::function<bool()> adBlocking;
        std::function<bool(const std::string& url)> examineURL;
        std::function<bool(const std::string& host)> examineHost;
        std::function<bool(const std::vector<std::string>& addresses)> examineIPs;
        std::function<void(const std::string& host, std::function<void(std::vector<std::string>)> done)> resolve;
        // None until the window and the menu exist.
        std::function<app::Navigator*()> navigator;
        std::function<app::FeedbackHook*()> feedback;
        std::function<bool()> hasCastDevices;
        std::function<void()> chooseDevice;
        std::function<void()> showNoCastDevice;
        // A new view sharing the main view's session, scripts and rules.
        std::function<std::unique_ptr<WebView>()> makePopup;
    };

    // `page`: the screen's page the decisions load in and the pop-ups go
    // beside; `alerts` shows the navigation's questions and notices.
    BrowserNavigation(ScreenPage& page, AlertPresenter& alerts, Toast& toast, Services services, Sites sites = {});
    ~BrowserNavigation();
    BrowserNavigation(const BrowserNavigation&) = delete;
    BrowserNavigation& operator=(const BrowserNavigation&) = delete;

    // Joins the policy to a view's events (the screen calls it for the main
    // view and each pop-up).
    void observe(WebView::Events& events, bool isMain);

    void decideAction(NavigationAction action, PolicyDecision decision);
    void decideResponse(const NavigationResponse& response, PolicyDecision decision);
    // The pop-up rule; the new view, owned by the screen's page. None while
    // a pop-up question is open or once one was asked, until the user
    // presses a key or a button on a page again: further pop-ups are
    // dropped.
    WebView* createPopup(const NavigationAction& action);

    // Dialog 112's answers.
    void answerStreamingNotice(int button);

    RedirectGuard& guard() { return *guard_; }
    // Dialog 112 is on screen.
    bool isShowingNetflix() const { return isShowingNetflix_; }

private:
    // Dialog 101's answers.
    void answerRedirect(const AlertAnswer& answer);
    void showMessage(const std::string& message, const std::string& title);
    void openSettings();
    void carryOut(const NavigationVerdict& verdict, const std::string& url);
    void runCommand(const std::string& command);
    void openAppLink(const std::string& url, bool available, const char* title, const char* message);
    void showStreamingNotice();
    bool isLoginPopup(const std::string& url) const;
    bool isFamilyPopupHost(const std::string& host) const;
    void logPopupsDropped();

    ScreenPage& page_;
    AlertPresenter& alerts_;
    Services services_;
    Sites sites_;
    std::unique_ptr<RedirectGuard> guard_;
    // Main-view http actions by request address, until their load ends.
    std::map<std::string, NavigationAction> pending_;
    bool isShowingNetflix_ = false;
    // Pop-ups dropped since the pop-up question was asked.
    int popupsDropped_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orbelle::ui
