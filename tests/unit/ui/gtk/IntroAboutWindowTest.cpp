#include "GtkTestEnvironment.h"
#include "ui/gtk/AboutWindow.h"
#include "ui/gtk/IntroWindow.h"
#include "ui/gtk/MainWindow.h"

#include <adwaita.h>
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

// The menu's About opens the desktop's About window; the page on top stays.
TEST(AboutWindowTest, TheMenusAboutShowsTheVersionLineAndTheProgramsFacts) {
    orbelletest::gtkApplication();
    orbelle::ui::gtk::MainWindow main;
    orbelle::ui::gtk::AboutWindow about(main.window(), "0.1.0");
    main.setPageWindow(orbelle::app::Page::About, [&] { about.present(); });
    main.window().present();
    main.show(orbelle::app::Page::About);
    orbelletest::drainMainLoop();
    ASSERT_NE(about.window(), nullptr);
    AdwAboutWindow* shown = ADW_ABOUT_WINDOW(about.window());
    EXPECT_STREQ(adw_about_window_get_version(shown), "v0.1.0 Pro");
    EXPECT_STREQ(adw_about_window_get_application_name(shown), "Orbelle");
    EXPECT_STREQ(adw_about_window_get_comments(shown), orbelle::ui::gtk::AboutWindow::kDescription);
    EXPECT_STREQ(adw_about_window_get_website(shown), "https://orbelle.org/app/");
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(about.window())), GTK_WINDOW(main.window().gobj()));
    EXPECT_EQ(main.top(), orbelle::app::Page::Browser);
    // A second About brings the same window forward.
    GtkWidget* first = about.window();
    main.show(orbelle::app::Page::About);
    EXPECT_EQ(about.window(), first);
    gtk_window_close(GTK_WINDOW(about.window()));
    orbelletest::drainMainLoop();
    EXPECT_EQ(about.window(), nullptr);
    main.window().hide();
}

} // namespace
