#pragma once

// The sheet over a page's video playing full screen: offered a while after
// the video went full screen while the page has found videos; "Cast now"
// casts the found video (or stops the page's and asks for a TV), "Skip
// Video-Ad" skips in every frame and offers the sheet again. Main thread
// only.

#include "sdk/cpp/base/MainQueue.h"

#include <chrono>
#include <functional>
#include <memory>

namespace orbelle::ui {

class AlertPresenter;
class WebView;

class FullScreenSheet {
public:
    static constexpr int kTag = 3;

    struct Limits {
        std::chrono::milliseconds sheetDelay{5000};
        // "Skip Video-Ad" offers the sheet again after this.
        std::chrono::milliseconds againDelay{5000};
        // "Cast now" without a TV asks for one after this.
        std::chrono::milliseconds notConnectedDelay{2000};
    };
    // What the screen knows of the page and the TV.
    struct Page {
        std::function<bool()> hasFoundVideos;
        std::function<bool()> hasSelectedTv;
    };
    // "Cast now" through the hand-off; the picker's "Not Connected".
    struct Actions {
        std::function<void()> castNow;
        std::function<void()> showNotConnected;
    };

    FullScreenSheet(tidelink::base::MainQueue& mainQueue, AlertPresenter& alerts, WebView& mainView, Page page,
                    Limits limits);
    ~FullScreenSheet();
    FullScreenSheet(const FullScreenSheet&) = delete;
    FullScreenSheet& operator=(const FullScreenSheet&) = delete;

    // What "Cast now" does (none: nothing).
    void setActions(Actions actions) { actions_ = std::move(actions); }
    // The main view's page went full screen or left it.
    void fullScreenChanged(bool fullScreen);

private:
    void show();
    void castNow();
    void skipAd();
    void later(std::chrono::milliseconds delay, std::function<void()> job);

    tidelink::base::MainQueue& mainQueue_;
    AlertPresenter& alerts_;
    WebView& main_;
    Page page_;
    Limits limits_;
    Actions actions_;
    bool fullScreen_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orbelle::ui
