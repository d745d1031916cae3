/*
 * Feeds the about page. Each appearance writes the version line into the view, and the menu toggle
 * and close go to the navigator; close returns to the browser page.
 */
#include "ui/intro/AboutController.h"

#include "sdk/cpp/base/MainThreadCheck.h"

#include "app/base/Navigator.h"

namespace orbelle::ui {

AboutController::AboutController(AboutView& view, app::Navigator& navigator, std::string shortVersion)
    : view_(view), navigator_(navigator), shortVersion_(std::move(shortVersion)) {}

std::string AboutController::versionText(const std::string& shortVersion) {
    // For short version 2.4 this gives v2.4 Pro.
    return "v" + shortVersion + " Pro";
}

void AboutController::willAppear() {
    TIDELINK_MAIN_THREAD_ONLY();
    view_.setVersionText(versionText(shortVersion_));
}

void AboutController::toggleMenu() {
    TIDELINK_MAIN_THREAD_ONLY();
    navigator_.toggleMenu();
}

void AboutController::close() {
    TIDELINK_MAIN_THREAD_ONLY();
    navigator_.show(app::Page::Browser);
}

} // namespace orbelle::ui
