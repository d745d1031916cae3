#pragma once

// The introduction: the greeting slide and, for users in the listed
// European countries, the privacy slide. Its one button pages forward and
// on the last page closes the introduction, sends the browser home and
// probes the local network. No local-network prompt exists on the desktop,
// so the device search never waits for this screen. Main thread only.

#include "ui/intro/IntroView.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace orbelle::ui {

class IntroController {
public:
    struct Hooks {
        bool isEEA = false;
        std::string privacyAddress;
        // The browser's way home (nothing when no browser is there yet).
        std::function<void()> goHome;
        // The local-network probe, never a first run.
        std::function<void()> checkNetworkPolicy;
    };

    IntroController(IntroView& view, Hooks hooks);

    // Builds the slides and titles the button.
    void load();
    void buttonClicked();
    // The window was closed: the introduction ends as its last button ends it.
    void close();
    // The view settled on a page.
    void pageChanged(std::size_t page);

    std::size_t currentPage() const { return currentPage_; }
    std::size_t numberOfPages() const { return numberOfPages_; }
    bool dismissed() const { return dismissing_; }

    static std::vector<IntroSlide> createSlides(bool isEEA, const std::string& privacyAddress);

private:
    void finish();

    IntroView& view_;
    Hooks hooks_;
    std::size_t currentPage_ = 0;
    std::size_t numberOfPages_ = 0;
    bool dismissing_ = false;
};

} // namespace orbelle::ui
