#pragma once

#include <string>

namespace orbelle::ui {

// The browser screen's page state (the cast connection's is the cast
// session's, the found videos' their controller's). Main thread only; the
// browser controller's own, which tells others what they need of it.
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

    // Playback bar.
    bool currentlyDraggingSlider = false;
};

} // namespace orbelle::ui
