#pragma once

// The browser page as its controller sees it: the header bar, the address
// field, the progress line, the bottom bar and the place of the pop-up
// view. ui/gtk/BrowserPage implements it. Main thread only.

#include <string>
#include <vector>

namespace orbelle::ui {

class WebView;

enum class BarItem { Menu, Back, Forward, Home, Bookmarks, Stop, Reload, Search, Cancel, Cast, CastNone };

// What the header bar shows.
struct NavigationBar {
    enum class Title { Logo, AddressField };
    Title title = Title::Logo;
    bool titleVisible = true;
    std::vector<BarItem> left;
    std::vector<BarItem> right;
    bool backEnabled = false;
    bool forwardEnabled = false;
    int fieldFontPoints = 14;
    int fieldHeight = 30;

    bool operator==(const NavigationBar&) const = default;
};

class BrowserView {
public:
    virtual ~BrowserView() = default;

    virtual std::string addressText() const = 0;
    virtual void setAddressText(const std::string& text) = 0;
    // Takes the keyboard into the address field, or gives it up.
    virtual void setAddressFocus(bool focused) = 0;
    virtual void selectWholeAddress() = 0;

    // 0 to 1.
    virtual void setProgress(double progress, bool animated) = 0;

    virtual bool bottomBarHidden() const = 0;
    virtual void setBottomBarHidden(bool hidden) = 0;
    virtual void setNavigationBar(const NavigationBar& bar) = 0;
    virtual void setSliderWidth(int width) = 0;
    // The bar under the header that offers the page's frames with videos.
    virtual void setFramesButtonVisible(bool visible) = 0;
    // The cast button's image: connected or not.
    virtual void setCastConnected(bool connected) = 0;

    // The window is at least as wide as it is high.
    virtual bool isLandscape() const = 0;

    // Shows the pop-up view above the main one, or takes it away.
    virtual void showPopup(WebView& popup) = 0;
    virtual void removePopup(WebView& popup) = 0;
    // Keeps the pop-up view below the main one, unseen (it still loads);
    // showPopup raises it.
    virtual void holdPopup(WebView& popup) = 0;
};

} // namespace orbelle::ui
