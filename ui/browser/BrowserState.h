#pragma once

#include <string>

namespace orbelle::ui {

// The browser screen's page state (the cast connection's is the cast
// session's, the found videos' their controller's). Owned by the main
// queue; the browser controller is its only owner, other screens reach it
// through the controller.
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

    // Playback bar.
    bool currentlyDraggingSlider = false;
};

} // namespace orbelle::ui
