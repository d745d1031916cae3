#include "GtkTestEnvironment.h"
#include "ui/gtk/AboutPage.h"
#include "ui/gtk/IntroWindow.h"
#include "ui/gtk/MainWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using orbelle::ui::gtk::IntroWindow;

TEST(IntroViewTest, TheButtonPagesThroughTheStackThenClosesAndRunsTheHooksInOrder) {
    orbelletest::gtkApplication();
    orbelle::ui::gtk::MainWindow main;
    std::vector<std::string> calls;
    IntroWindow intro(main.window(), {true, "https://orbelle.org/app/privacy.html", [&] { calls.push_back("home"); },
                                    [&] { calls.push_back("probe"); }});
    intro.present();
    EXPECT_TRUE(intro.window().get_visible());
    EXPECT_EQ(intro.buttonTitle(), "Next");
    intro.controller().buttonClicked();
    EXPECT_EQ(intro.controller().currentPage(), 1u);
    EXPECT_EQ(intro.buttonTitle(), "I agree");
    intro.controller().buttonClicked();
    EXPECT_FALSE(intro.window().get_visible());
    EXPECT_TRUE(calls.empty());
    orbelletest::drainMainLoop();
    EXPECT_EQ(calls, (std::vector<std::string>{"home", "probe"}));
}

TEST(AboutPageTest, ShowsTheVersionLineWhenItAppearsAndCloseReturnsToTheBrowser) {
    orbelletest::gtkApplication();
    orbelle::ui::gtk::MainWindow main;
    orbelle::ui::gtk::AboutPage about(main, "0.1.0");
    main.setPage(orbelle::app::Page::About, about.widget());
    main.window().present();
    main.show(orbelle::app::Page::About);
    orbelletest::drainMainLoop();
    EXPECT_EQ(about.versionText(), "v0.1.0 Pro");
    EXPECT_EQ(main.top(), orbelle::app::Page::About);
    main.show(orbelle::app::Page::Browser);
    main.window().hide();
}

} // namespace
