#include "GtkTestEnvironment.h"
#include "ui/gtk/FoundVideoRowView.h"
#include "ui/gtk/MainWindow.h"

#include <gtest/gtest.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/stack.h>
#include <gtkmm/stackpage.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

using orbelle::app::Page;
using orbelle::ui::SpaceKey;
using orbelle::ui::gtk::FoundVideoRowView;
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

// The first frame styles and lays out only the page on top; the others
// join the window when they first show.
TEST(MainWindowTest, APageJoinsTheWindowWhenItFirstShows) {
    orbelletest::gtkApplication();
    MainWindow window;
    Gtk::Label browser("Browser");
    Gtk::Label settings("Settings");
    Gtk::Label newSettings("New settings");
    window.setPage(Page::Browser, browser);
    window.setPage(Page::Settings, settings);
    EXPECT_EQ(browser.get_root(), window.window());
    EXPECT_EQ(settings.get_root(), nullptr);

    window.show(Page::Settings);
    EXPECT_EQ(settings.get_root(), window.window());
    EXPECT_TRUE(settings.get_child_visible());
    window.show(Page::Browser);
    window.setPage(Page::Settings, newSettings);
    EXPECT_EQ(settings.get_root(), nullptr) << "the page replaced leaves the window";
    window.show(Page::Settings);
    EXPECT_EQ(newSettings.get_root(), window.window());
    EXPECT_EQ(window.top(), Page::Settings);
}

// Closed during a cast, the toplevel goes (none is hidden and kept) and the
// pages wait unparented; the return makes a toplevel of the same size
// around the same pages, page on top, menu and keyboard focus.
TEST(MainWindowTest, TheClosedWindowComesBackAroundTheSamePages) {
    orbelletest::gtkApplication();
    MainWindow window;
    Gtk::Entry field;
    Gtk::Label settings("Settings");
    window.setPage(Page::Browser, field);
    window.setPage(Page::Settings, settings);
    window.applyGeometry({900, 600, false});
    int made = 0;
    window.signalWindowMade().connect([&](Gtk::ApplicationWindow& toplevel) {
        ++made;
        EXPECT_EQ(&toplevel, window.window());
    });
    window.present();
    orbelletest::drainMainLoop();
    window.window()->set_default_size(840, 580);
    window.show(Page::Settings);
    window.show(Page::Browser);
    ASSERT_TRUE(field.grab_focus());
    window.toggleMenu();
    window.setConnectedTv("Living room");
    const std::string title = window.title();

    for (int round = 0; round < 2; ++round) {
        GtkWidget* closed = GTK_WIDGET(window.window()->gobj());
        g_object_add_weak_pointer(G_OBJECT(closed), reinterpret_cast<gpointer*>(&closed));
        window.closeWindow();
        window.closeWindow();
        orbelletest::drainMainLoop();
        EXPECT_EQ(window.window(), nullptr);
        EXPECT_EQ(closed, nullptr) << "the toplevel is destroyed, not hidden";
        EXPECT_EQ(field.get_root(), nullptr);
        EXPECT_EQ(window.geometry(), (orbelle::ui::WindowGeometry{840, 580, false}));
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item; item = item->next)
            EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(item->data))) << "a hidden toplevel is kept";
        g_list_free(toplevels);

        window.present();
        orbelletest::drainMainLoop();
        ASSERT_NE(window.window(), nullptr);
        EXPECT_EQ(made, round + 1);
        EXPECT_EQ(field.get_root(), window.window());
        EXPECT_EQ(window.top(), Page::Browser);
        EXPECT_TRUE(window.menuOpen());
        EXPECT_EQ(window.title(), title);
        EXPECT_EQ(window.subtitle(), "Living room");
        int width = 0;
        int height = 0;
        window.window()->get_default_size(width, height);
        EXPECT_EQ(width, 840);
        EXPECT_EQ(height, 580);
        EXPECT_EQ(window.keyboardFocus(), SpaceKey::Focus::TextField);
        window.show(Page::Settings);
        EXPECT_EQ(settings.get_root(), window.window());
        window.show(Page::Browser);
    }

    // A close called off by a return before it was carried out keeps the toplevel.
    Gtk::ApplicationWindow* shown = window.window();
    window.closeWindow();
    window.present();
    orbelletest::drainMainLoop();
    EXPECT_EQ(window.window(), shown);
    EXPECT_EQ(made, 2);
}

// A stack page is an accessible that leaving the window does not withdraw:
// a reader holding one would reach the kept widgets below it while they are
// out of a window. The pages of a kept stack go with the toplevel, and new
// ones with the same names, titles and page shown take their place.
// Pages without a name get new ones without a name, and the toolkit has no
// name to warn of twice.
TEST(MainWindowTest, StacksInTheKeptPagesGetNewPagesWhenTheWindowGoes) {
    orbelletest::gtkApplication();
    MainWindow window;
    Gtk::Stack stack;
    Gtk::Label first("First");
    Gtk::Label second("Second");
    Gtk::Label unnamed("Unnamed");
    Gtk::Label alsoUnnamed("Also unnamed");
    stack.add(first, "first", "First page");
    stack.add(second, "second", "Second page");
    stack.add(unnamed);
    stack.add(alsoUnnamed);
    stack.set_visible_child(second);
    // The toolkit writes its warnings to stderr: kept aside meanwhile.
    std::FILE* said = std::tmpfile();
    ASSERT_NE(said, nullptr);
    std::fflush(stderr);
    const int stderrFd = dup(STDERR_FILENO);
    dup2(fileno(said), STDERR_FILENO);
    window.setPage(Page::Browser, stack);
    window.present();
    orbelletest::drainMainLoop();
    GtkStackPage* old = gtk_stack_get_page(stack.gobj(), GTK_WIDGET(second.gobj()));
    g_object_add_weak_pointer(G_OBJECT(old), reinterpret_cast<gpointer*>(&old));

    window.closeWindow();
    orbelletest::drainMainLoop();
    EXPECT_EQ(old, nullptr) << "the old stack page outlived the window";
    if (old)
        g_object_remove_weak_pointer(G_OBJECT(old), reinterpret_cast<gpointer*>(&old));
    EXPECT_EQ(stack.get_visible_child(), &second);
    EXPECT_EQ(stack.get_child_by_name("first"), &first);
    EXPECT_EQ(stack.get_page(second)->get_title(), "Second page");
    EXPECT_EQ(stack.get_page(unnamed)->get_name(), "");
    EXPECT_EQ(unnamed.get_parent(), &stack);
    EXPECT_EQ(alsoUnnamed.get_parent(), &stack);

    window.present();
    orbelletest::drainMainLoop();
    std::fflush(stderr);
    dup2(stderrFd, STDERR_FILENO);
    close(stderrFd);
    std::string warnings;
    std::rewind(said);
    for (int c = std::fgetc(said); c != EOF; c = std::fgetc(said))
        warnings += static_cast<char>(c);
    std::fclose(said);
    EXPECT_EQ(warnings.find("WARNING"), std::string::npos) << warnings;
    EXPECT_EQ(second.get_root(), window.window());
    EXPECT_EQ(stack.get_visible_child_name(), "second");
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

TEST(MainWindowTest, TheHeaderNamesThePageOnTopAndTheConnectedTv) {
    orbelletest::gtkApplication();
    MainWindow window;
    EXPECT_EQ(window.title(), "Browser");
    EXPECT_EQ(window.subtitle(), "No TV connected");

    Gtk::Label settings("Settings");
    window.setPage(Page::Settings, settings);
    struct Step {
        std::optional<Page> show;
        std::optional<std::optional<std::string>> tv;
        const char* title;
        const char* subtitle;
    };
    for (const Step& step : {
             Step{Page::Settings, std::nullopt, "Settings", "No TV connected"},
             Step{std::nullopt, std::optional<std::string>("Living Room"), "Settings", "Living Room"},
             // A page the window does not have leaves the title as it was.
             Step{Page::LocalMedia, std::nullopt, "Settings", "Living Room"},
             Step{Page::Browser, std::nullopt, "Browser", "Living Room"},
             Step{std::nullopt, std::optional<std::string>(), "Browser", "No TV connected"},
         }) {
        if (step.show)
            window.show(*step.show);
        if (step.tv)
            window.setConnectedTv(*step.tv);
        EXPECT_EQ(window.title(), step.title);
        EXPECT_EQ(window.subtitle(), step.subtitle);
    }
}

TEST(MainWindowTest, KnowsWhetherTheKeyboardIsInATextField) {
    orbelletest::gtkApplication();
    MainWindow window;
    Gtk::Box page(Gtk::Orientation::VERTICAL);
    Gtk::Entry field;
    Gtk::Button button("Play");
    FoundVideoRowView row;
    page.append(field);
    page.append(button);
    page.append(row);
    window.setPage(Page::Browser, page);
    window.window()->present();
    orbelletest::drainMainLoop();

    struct Case {
        Gtk::Widget* focus;
        SpaceKey::Focus seen;
    };
    for (const Case& c : {Case{&field, SpaceKey::Focus::TextField}, Case{&button, SpaceKey::Focus::OtherWidget},
                          Case{&row, SpaceKey::Focus::PressedControl}}) {
        ASSERT_TRUE(c.focus->grab_focus());
        EXPECT_EQ(window.keyboardFocus(), c.seen);
    }
    window.window()->hide();
}

// F9 opens the menu: the keyboard goes into it (once it slides in) and
// back where it was when it closes, never onto a hidden row.
TEST(MainWindowTest, TheMenuTakesTheKeyboardAndGivesItBack) {
    orbelletest::gtkApplication();
    MainWindow window;
    Gtk::Entry field;
    window.setPage(Page::Browser, field);
    Gtk::Button row("Settings");
    window.menuPanel().append(row);
    window.window()->present();
    orbelletest::drainMainLoop();
    ASSERT_TRUE(field.grab_focus());

    window.toggleMenu();
    orbelletest::spinUntil([&] { return window.menuHasFocus(); });
    EXPECT_TRUE(window.menuHasFocus());
    EXPECT_TRUE(row.has_focus());
    window.toggleMenu();
    EXPECT_FALSE(window.menuHasFocus());
    EXPECT_EQ(window.keyboardFocus(), SpaceKey::Focus::TextField);

    // The page the focus came from went away meanwhile: the page on top
    // gets it.
    Gtk::Button settings("On the settings page");
    window.setPage(Page::Settings, settings);
    window.toggleMenu();
    orbelletest::spinUntil([&] { return window.menuHasFocus(); });
    ASSERT_TRUE(window.menuHasFocus());
    window.show(Page::Settings);
    window.closeMenu(true);
    EXPECT_TRUE(settings.has_focus());
    window.window()->hide();
}

// Polls the main loop (bounded) until the window's width holds still;
// returns it (0: it never did).
int settledWidth(Gtk::Window& window) {
    int last = -1;
    int still = 0;
    for (int round = 0; round < 300 && still < 10; ++round) {
        orbelletest::drainMainLoop();
        const int width = window.get_width();
        still = width > 0 && width == last ? still + 1 : 0;
        last = width;
        g_usleep(10 * 1000);
    }
    return still >= 10 ? last : 0;
}

// The menu lies over the pages of a narrow window (which keeps its width)
// and beside them in a wide one.
TEST(MainWindowTest, TheMenuOverlaysThePagesOfANarrowWindowInsteadOfWideningIt) {
    orbelletest::gtkApplication();
    struct Case {
        int width;
        bool overlays;
    };
    for (Case c : {Case{600, true}, Case{1100, false}}) {
        MainWindow window;
        Gtk::Label page("A page that needs 500 px");
        page.set_size_request(500, -1);
        window.setPage(Page::Browser, page);
        window.window()->set_default_size(c.width, 500);
        window.window()->present();
        const int before = settledWidth(*window.window());
        ASSERT_GT(before, 0) << c.width;
        window.toggleMenu();
        EXPECT_EQ(settledWidth(*window.window()), before) << c.width;
        EXPECT_TRUE(window.menuOpen());
        EXPECT_EQ(window.menuOverlaysPages(), c.overlays) << c.width;
        int width = 0;
        int height = 0;
        window.window()->get_default_size(width, height);
        EXPECT_EQ(width, c.width);
        window.closeMenu(true);
        EXPECT_FALSE(window.menuOpen());
        window.window()->hide();
    }
}

} // namespace
