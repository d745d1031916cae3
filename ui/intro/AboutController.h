#pragma once

// The about page: the version line, the menu toggle and the way back to
// the browser. Main thread only.

#include "ui/intro/AboutView.h"

#include <string>

namespace orbelle::app {
class Navigator;
}

namespace orbelle::ui {

class AboutController {
public:
    AboutController(AboutView& view, app::Navigator& navigator, std::string shortVersion);

    // Each time the page is about to show.
    void willAppear();
    void toggleMenu();
    void close();

    // "v<short version> Pro".
    static std::string versionText(const std::string& shortVersion);

private:
    AboutView& view_;
    app::Navigator& navigator_;
    std::string shortVersion_;
};

} // namespace orbelle::ui
