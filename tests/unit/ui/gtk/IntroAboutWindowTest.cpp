#include "GtkRootFixture.h"
#include "GtkTestEnvironment.h"
#include "app/network/CheckNetworkPolicy.h"
#include "ui/gtk/AboutWindow.h"
#include "ui/gtk/IntroWindow.h"
#include "ui/gtk/MainWindow.h"
#include "ui/intro/IntroController.h"

#include <adwaita.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using orbelle::ui::gtk::IntroWindow;

// The root's controller behind the window: its last button sends the
// delegate's browser home, then starts the local-network probe and tells
// the window's owner.
TEST(IntroViewTest, TheButtonPagesThroughTheStackThenClosesAndRunsTheHooksInOrder) {
    orbelletest::gtkApplication();
    orbelle::ui::gtk::MainWindow main;
    std::vector<std::string> calls;
    orbelletest::GtkRootFixture graph([&](const std::string& call) { calls.push_back(call); });
    orbelle::app::CheckNetworkPolicy& probe = graph.root->checkNetworkPolicy();
    // A user in Germany, for the privacy slide: the locale's territory is
    // read when the introduction is made.
    const char* set = std::getenv("LC_ALL");
    const std::optional<std::string> locale = set ? std::optional<std::string>(set) : std::nullopt;
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    IntroWindow intro(graph.root->menuWiring(), main.window(), [&] {
        calls.push_back(probe.isChecking() ? "finished while probing" : "finished");
    });
    if (locale)
        setenv("LC_ALL", locale->c_str(), 1);
    else
        unsetenv("LC_ALL");
    EXPECT_EQ(graph.root->menuWiring().intro(), &intro.controller());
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
    EXPECT_EQ(calls, (std::vector<std::string>{"go home", "finished while probing"}));
}

// Its close button (and Escape, which closes the window) ends the
// introduction from any slide as its last button does, once.
TEST(IntroViewTest, ClosingTheWindowEndsTheIntroductionLikeItsLastButton) {
    orbelletest::gtkApplication();
    orbelle::ui::gtk::MainWindow main;
    std::vector<std::string> calls;
    orbelletest::GtkRootFixture graph([&](const std::string& call) { calls.push_back(call); });
    int finished = 0;
    IntroWindow intro(graph.root->menuWiring(), main.window(), [&] { ++finished; });
    intro.present();
    EXPECT_TRUE(intro.window().get_deletable());
    EXPECT_NE(intro.window().get_title(), "Orbelle");
    intro.window().close();
    EXPECT_TRUE(intro.controller().dismissed());
    EXPECT_FALSE(intro.window().get_visible());
    intro.window().close();
    intro.controller().buttonClicked();
    orbelletest::drainMainLoop();
    EXPECT_EQ(calls, (std::vector<std::string>{"go home"}));
    EXPECT_EQ(finished, 1);
}

// The menu's About opens the desktop's About window; the page on top stays.
TEST(AboutWindowTest, TheMenusAboutShowsTheVersionLineAndTheProgramsFacts) {
    orbelletest::gtkApplication();
    orbelle::ui::gtk::MainWindow main;
    orbelle::ui::gtk::AboutWindow about(main, "0.1.0");
    main.setPageWindow(orbelle::app::Page::About, [&] { about.present(); });
    main.present();
    main.show(orbelle::app::Page::About);
    orbelletest::drainMainLoop();
    ASSERT_NE(about.window(), nullptr);
    AdwAboutWindow* shown = ADW_ABOUT_WINDOW(about.window());
    EXPECT_STREQ(adw_about_window_get_version(shown), "v0.1.0 Pro");
    EXPECT_STREQ(adw_about_window_get_application_name(shown), "Orbelle");
    EXPECT_STREQ(adw_about_window_get_comments(shown), orbelle::ui::gtk::AboutWindow::kDescription);
    EXPECT_STREQ(adw_about_window_get_website(shown), "https://orbelle.org/app/");
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(about.window())), GTK_WINDOW(main.window()->gobj()));
    EXPECT_EQ(main.top(), orbelle::app::Page::Browser);
    // A second About brings the same window forward.
    GtkWidget* first = about.window();
    main.show(orbelle::app::Page::About);
    EXPECT_EQ(about.window(), first);
    gtk_window_close(GTK_WINDOW(about.window()));
    orbelletest::drainMainLoop();
    EXPECT_EQ(about.window(), nullptr);
    main.window()->hide();
}

} // namespace
