#include "GtkTestEnvironment.h"
#include "ui/gtk/MainWindow.h"

#include <gtest/gtest.h>
#include <gtkmm/label.h>

namespace {

using orbelle::app::Page;
using orbelle::ui::gtk::MainWindow;

TEST(MainWindowTest, ShowsOnlyPagesItHas) {
    orbelletest::gtkApplication();
    MainWindow window;
    EXPECT_EQ(window.top(), Page::Browser);
    window.show(Page::Settings);
    EXPECT_EQ(window.top(), Page::Browser);

    Gtk::Label settings("Settings");
    window.setPage(Page::Settings, settings);
    window.show(Page::Settings);
    EXPECT_EQ(window.top(), Page::Settings);
    window.show(Page::Browser);
    EXPECT_EQ(window.top(), Page::Browser);
}

TEST(MainWindowTest, MenuTogglesAndCloses) {
    orbelletest::gtkApplication();
    MainWindow window;
    int width = 0;
    int height = 0;
    window.menuPanel().get_size_request(width, height);
    EXPECT_EQ(width, MainWindow::kMenuWidth);
    struct Step {
        const char* what;
        void (*act)(MainWindow&);
        bool open;
    };
    for (Step step : {Step{"toggle opens", [](MainWindow& w) { w.toggleMenu(); }, true},
                      Step{"toggle closes", [](MainWindow& w) { w.toggleMenu(); }, false},
                      Step{"toggle opens again", [](MainWindow& w) { w.toggleMenu(); }, true},
                      Step{"close without animation", [](MainWindow& w) { w.closeMenu(false); }, false},
                      Step{"close when closed", [](MainWindow& w) { w.closeMenu(true); }, false}}) {
        step.act(window);
        EXPECT_EQ(window.menuOpen(), step.open) << step.what;
    }
}

} // namespace
