/*
 * Records what the browser screen sets on its view in public fields that a test reads, and answers
 * the view's getters from fields the test sets. The popup fields follow one shown and one held
 * popup by address.
 */
#pragma once

#include "ui/browser/screen/BrowserView.h"

#include <string>
#include <vector>

namespace orbelletest {

class FakeBrowserView final : public orbelle::ui::BrowserView {
public:
    std::string addressText() const override { return address; }
    void setAddressText(const std::string& text) override { address = text; }
    void setAddressFocus(bool focused) override { addressFocused = focused; }
    void selectWholeAddress() override { ++selectAlls; }
    void setProgress(double value, bool isAnimated) override {
        progress = value;
        animated = isAnimated;
    }
    bool bottomBarHidden() const override { return bottomHidden; }
    void setBottomBarHidden(bool hidden) override { bottomHidden = hidden; }
    void setNavigationBar(const orbelle::ui::NavigationBar& value) override { bar = value; }
    void setSliderWidth(int width) override { sliderWidth = width; }
    void setFramesButtonVisible(bool visible) override { framesButtonVisible = visible; }
    void setCastConnected(bool connected) override { castConnected = connected; }
    bool isLandscape() const override { return landscape; }
    // A popup that was held and is now shown stops being held, so one view never sits in both
    // fields. A different held popup stays held.
    void showPopup(orbelle::ui::WebView& popup) override {
        if (heldPopup == &popup)
            heldPopup = nullptr;
        shownPopup = &popup;
    }
    void removePopup(orbelle::ui::WebView& popup) override {
        if (shownPopup == &popup)
            shownPopup = nullptr;
        if (heldPopup == &popup)
            heldPopup = nullptr;
        // The count rises even when the popup was neither shown nor held.
        ++popupsRemoved;
    }
    void holdPopup(orbelle::ui::WebView& popup) override { heldPopup = &popup; }

    orbelle::ui::WebView* heldPopup = nullptr;
    std::string address;
    bool addressFocused = false;
    int selectAlls = 0;
    double progress = 0;
    bool animated = false;
    bool bottomHidden = false;
    orbelle::ui::NavigationBar bar;
    int sliderWidth = 0;
    bool framesButtonVisible = false;
    bool castConnected = false;
    // Starts in landscape unless a test sets otherwise.
    bool landscape = true;
    orbelle::ui::WebView* shownPopup = nullptr;
    int popupsRemoved = 0;
};

} // namespace orbelletest
