#pragma once

#include <string>

namespace orbelle::app {

// The screens of the side-menu container.
enum class Page { Browser, Settings, Bookmarks, LocalMedia, About, RelatedApps };

// The side-menu container as the application core sees it (the window
// implements it). Main thread only.
class Navigator {
public:
    virtual ~Navigator() = default;
    // Makes the page the top page (the menu stays as it is).
    virtual void show(Page page) = 0;
    virtual Page top() const = 0;
    // Open when the top page is centred, otherwise back to the centre, animated.
    virtual void toggleMenu() = 0;
    virtual void closeMenu(bool animated) = 0;
    // Shows the introduction over the window (the intro screen fills it;
    // until then it does nothing).
    virtual void presentIntro() = 0;
    // Something was handed over for the page (an address for the browser,
    // a file for the local media) and the page is on top: it takes it now.
    virtual void takeHandedOver(Page page) { static_cast<void>(page); }
    // A message the user answers with "OK" (what was handed over cannot be
    // opened).
    virtual void tell(const std::string& title, const std::string& message) {
        static_cast<void>(title);
        static_cast<void>(message);
    }
};

} // namespace orbelle::app
