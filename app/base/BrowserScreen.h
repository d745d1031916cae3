#pragma once

#include <string>

namespace orbelle::app {

// The browser screen as other screens and the application core reach it.
// The browser registers its screen with the application delegate; until
// then there is none. Main thread only.
class BrowserScreen {
public:
    virtual ~BrowserScreen() = default;

    virtual std::string addressText() const = 0;
    virtual void setAddressText(const std::string& text) = 0;
    // Opens what the address field holds.
    virtual void go() = 0;
    virtual void goHome() = 0;
    virtual void stop() = 0;
    virtual std::string pageTitle() const = 0;
    // A TV is connected and its player plays, pauses or seeks (not the
    // splash image), or the TV was lost from the search as it did and may
    // still: the program keeps serving it in the background.
    virtual bool mayHaveMediaLoaded() const = 0;
    // Drops the status listener and device list and closes the device search.
    virtual void didEnterBackground() = 0;
    // Refreshes the found-video list after the TV stopped in the background.
    virtual void castStoppedInBackground() = 0;
};

} // namespace orbelle::app
