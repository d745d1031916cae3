#pragma once

// What the browser screen's parts (navigation, found videos) ask of the
// screen's page: the address field, the page's address, loading an address
// as the screen's page, the main view and the pop-up beside it. The screen
// implements it. Main thread only.

#include "ui/base/WebView.h"

#include <memory>
#include <string>

namespace orbelle::ui {

class ScreenPage {
public:
    virtual ~ScreenPage() = default;

    // The address field's text.
    virtual std::string addressText() const = 0;
    // The address the screen regards as its current page.
    virtual const std::string& originalUrl() const = 0;
    virtual WebView& mainView() = 0;
    // Loads `url` in the main view as the screen's page, with `referer`.
    virtual void loadInMainView(const std::string& url, const std::string& referer) = 0;
    // Reloads the page as the reload button does.
    virtual void reload() = 0;
    // Puts the user in the address field.
    virtual void search() = 0;
    // The page's frames bar shows exactly while `visible`.
    virtual void framesBarChanged(bool visible) = 0;

    // The pop-up: at most one, shown at once or kept hidden below the main
    // view (adopting one drops the one before); the adopted view.
    virtual WebView* adoptPopup(std::unique_ptr<WebView> popup, bool shown) = 0;
    virtual void closePopup() = 0;
    virtual void raisePopup() = 0;
    // A pop-up the user has not seen is stopped and dropped.
    virtual void dropHiddenPopup() = 0;
};

} // namespace orbelle::ui
