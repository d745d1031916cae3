/*
 * Checks AboutController with a view that keeps the last version text. Nothing shows before
 * `willAppear`, which turns "0.1.0" into "v0.1.0 Pro". `toggleMenu` then `close` reach the
 * navigator as "toggle menu" then "show browser".
 */
#include "ui/intro/AboutController.h"

#include "support/FakeNavigator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class FakeAboutView final : public orbelle::ui::AboutView {
public:
    void setVersionText(const std::string& text) override { version = text; }
    std::string version;
};

TEST(AboutControllerTest, ShowsTheShortVersionAsProTogglesTheMenuAndClosesToTheBrowser) {
    orbelletest::FakeNavigator navigator;
    navigator.topPage = orbelle::app::Page::About;
    FakeAboutView view;
    orbelle::ui::AboutController controller(view, navigator, "0.1.0");
    EXPECT_EQ(view.version, "");
    controller.willAppear();
    EXPECT_EQ(view.version, "v0.1.0 Pro");
    controller.toggleMenu();
    controller.close();
    EXPECT_EQ(navigator.calls(), (std::vector<std::string>{"toggle menu", "show browser"}));
}

} // namespace
