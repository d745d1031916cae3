// What a screen reader is told a window is: the introduction and the local
// media's item sheet are dialogs over the main window, not plain windows.

#include "GtkRootFixture.h"
#include "GtkTestEnvironment.h"
#include "support/FakeAlertPresenter.h"
#include "ui/base/ActivityOverlay.h"
#include "ui/gtk/IntroWindow.h"
#include "ui/gtk/LocalMediaPage.h"
#include "ui/gtk/MainWindow.h"

#include <gtest/gtest.h>

namespace {

// Activity overlay whose show and hide do nothing, so the page can be built without a visible busy
// indicator.
struct NoActivity : orbelle::ui::ActivityOverlay {
    void show() override {}
    void hide() override {}
};

// Asks GTK's accessibility test helper whether the window reports the dialog role to assistive
// technology.
bool isDialog(Gtk::Window& window) {
    return gtk_test_accessible_has_role(GTK_ACCESSIBLE(window.gobj()), GTK_ACCESSIBLE_ROLE_DIALOG);
}

TEST(AccessibleRolesTest, TheIntroductionAndTheItemSheetAreDialogs) {
    orbelletest::gtkApplication();
    orbelle::ui::gtk::MainWindow main;
    orbelletest::GtkRootFixture graph;
    orbelle::ui::gtk::IntroWindow intro(graph.root->menuWiring(), main.window(), [] {});
    EXPECT_TRUE(isDialog(intro.window()));
    // The main window itself must not report the dialog role; only the windows placed over it
    // should.
    EXPECT_FALSE(isDialog(*main.window()));

    orbelletest::FakeAlertPresenter alerts;
    NoActivity activity;
    orbelle::ui::gtk::LocalMediaPage page(graph.root->localMediaWiring(), main, alerts, activity);
    page.showItemSheet({"Optimize", "Play local", "Cancel"});
    Gtk::Window* sheet = nullptr;
    // The sheet is found as a toplevel that is transient for the main window but is not the
    // introduction; if several match, the last one listed is kept.
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
        if (window->get_transient_for() == main.window() && window != &intro.window())
            sheet = window;
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(isDialog(*sheet));
    // The sheet is closed before the loop is drained so that its closing is processed before the
    // test ends.
    sheet->close();
    orbelletest::drainMainLoop();
}

} // namespace
