#include "app/base/Navigator.h"
#include "ui/intro/AboutController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class FakeNavigator final : public orbelle::app::Navigator {
public:
    void show(orbelle::app::Page page) override { calls.push_back(page == orbelle::app::Page::Browser ? "show browser" : "show other"); }
    orbelle::app::Page top() const override { return orbelle::app::Page::About; }
    void toggleMenu() override { calls.push_back("toggle"); }
    void closeMenu(bool) override { calls.push_back("close menu"); }
    void presentIntro() override {}
    std::vector<std::string> calls;
};

class FakeAboutView final : public orbelle::ui::AboutView {
public:
    void setVersionText(const std::string& text) override { version = text; }
    std::string version;
};

TEST(AboutControllerTest, ShowsTheShortVersionAsProTogglesTheMenuAndClosesToTheBrowser) {
    FakeNavigator navigator;
    FakeAboutView view;
    orbelle::ui::AboutController controller(view, navigator, "0.1.0");
    EXPECT_EQ(view.version, "");
    controller.willAppear();
    EXPECT_EQ(view.version, "v0.1.0 Pro");
    controller.toggleMenu();
    controller.close();
    EXPECT_EQ(navigator.calls, (std::vector<std::string>{"toggle", "show browser"}));
}

} // namespace
