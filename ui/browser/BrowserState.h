#pragma once

#include "app/cast/FoundVideo.h"

#include <optional>
#include <string>
#include <vector>

namespace orbelle::ui {

// The browser screen's page state (the cast connection's is the cast
// session's). Owned by the main queue; the browser controller is its only
// owner, other screens reach it through the controller.
struct BrowserState {
    // The address the screen regards as its current page.
    std::string originalUrl;
    // The view was loading at its last loading change.
    bool isLoading = false;
    // The user is editing the address.
    bool showTextField = false;
    // Editing ended with the return key.
    bool returnKey = false;
    // 1 portrait, 3 landscape (a desktop window has no other).
    int deviceOrientation = 1;
    // The desktop-agent or low-power alert (tag 116) is on screen.
    bool isShowingDesktopOrLowPowerMode = false;

    // Found videos and frames: none when nothing was found, never empty.
    std::optional<std::vector<app::FoundVideo>> movieList;
    std::optional<std::vector<std::string>> iframeList;
    std::optional<std::string> playerUrl;
    std::optional<std::string> videoRefererUrl;

    // Playback bar.
    bool currentlyDraggingSlider = false;

    // What every load the user starts forgets of the page's video (the
    // cast session forgets its side: CastSession::leavePage).
    void resetPageVideo() {
        playerUrl.reset();
        videoRefererUrl.reset();
        // The videos still listed until the load starts go without it too.
        if (movieList) {
            for (app::FoundVideo& video : *movieList)
                video.referer.clear();
        }
    }
    // A new page started loading: also its found videos go (the cast
    // session's side: CastSession::forgetPageVideo).
    void resetForNewPage() {
        playerUrl.reset();
        videoRefererUrl.reset();
        movieList.reset();
    }
};

} // namespace orbelle::ui
