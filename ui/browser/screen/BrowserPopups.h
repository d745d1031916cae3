#pragma once

// The browser screen's pop-up: at most one view beside the main view,
// shown at once or kept hidden below it, and the web process it may have
// of its own, which goes with it. A hidden pop-up loads nothing: the
// navigation its page allows waits until it is shown. Main thread only.

#include "sdk/cpp/base/MainQueue.h"
#include "ui/base/WebView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orbelle::ui {

class BrowserView;

class BrowserPopups {
public:
    struct Hooks {
        // The screen's events for a pop-up (its load failures and ends, the
        // navigation policy); the pop-ups add their own.
        std::function<WebView::Events(WebView& popup)> events;
        // A pop-up was adopted; one went.
        std::function<void()> adopted;
        std::function<void()> closed;
    };

    BrowserPopups(tidelink::base::MainQueue& mainQueue, BrowserView& view, WebView& mainView, Hooks hooks);
    ~BrowserPopups();
    BrowserPopups(const BrowserPopups&) = delete;
    BrowserPopups& operator=(const BrowserPopups&) = delete;

    // Shown at once, or kept hidden below the main view until raise; the
    // one before goes.
    void adopt(std::unique_ptr<WebView> popup, bool shown = true);
    void close();
    void raise();
    // A pop-up the user has not seen is stopped and dropped.
    void dropHidden();
    bool shown() const { return popup_ && shown_; }
    WebView* view() const { return popup_.get(); }
    void setUserAgent(const std::string& agent);

private:
    tidelink::base::MainQueue& mainQueue_;
    BrowserView& view_;
    WebView& main_;
    Hooks hooks_;
    std::unique_ptr<WebView> popup_;
    bool shown_ = false;
    // The hidden pop-up's allowed navigation, which waits to be shown.
    std::optional<PolicyDecision> heldLoad_;
    // Whether the pop-up's page has an opener, once its page has said.
    std::shared_ptr<std::optional<bool>> hasOpener_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orbelle::ui
