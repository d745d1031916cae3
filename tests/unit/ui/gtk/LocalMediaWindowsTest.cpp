// The local-media screen's own windows (the item sheet, "Play local") say
// what they are in their titles and close with Escape and Ctrl+W.

#include "GtkRootFixture.h"
#include "GtkTestEnvironment.h"
#include "ui/gtk/GtkAlertPresenter.h"
#include "ui/gtk/LocalMediaPage.h"
#include "ui/gtk/MainWindow.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <set>
#include <string>

namespace {

// The shown windows other than the main one.
std::vector<GtkWindow*> otherWindows(Gtk::Window* main) {
    // The main window's own toplevel must exist, because its gobj is compared against each listed
    // window.
    std::vector<GtkWindow*> found;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        if (window != main->gobj() && gtk_widget_get_visible(GTK_WIDGET(window)))
            found.push_back(window);
    }
    g_list_free(windows);
    return found;
}

// The keys whose shortcut closes the window.
std::set<std::string> closeKeys(GtkWindow* window) {
    std::set<std::string> keys;
    // The list model and each item taken from it carry a reference owned here, which is why they
    // are released at 416, 419 and 421.
    GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(window));
    for (guint index = 0; index < g_list_model_get_n_items(controllers); ++index) {
        auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers, index));
        if (GTK_IS_SHORTCUT_CONTROLLER(controller)) {
            // A shortcut controller is itself a list model of its shortcuts.
            for (guint at = 0; at < g_list_model_get_n_items(G_LIST_MODEL(controller)); ++at) {
                auto* shortcut = static_cast<GtkShortcut*>(g_list_model_get_item(G_LIST_MODEL(controller), at));
                GtkShortcutAction* action = gtk_shortcut_get_action(shortcut);
                // Only named actions called "window.close" count, so any other shortcut on the
                // window is ignored.
                if (GTK_IS_NAMED_ACTION(action) &&
                    std::string(gtk_named_action_get_action_name(GTK_NAMED_ACTION(action))) == "window.close") {
                    // An alternative trigger prints its keys joined by "|". That is why the
                    // expected set at 431 holds a single entry rather than two.
                    char* text = gtk_shortcut_trigger_to_string(gtk_shortcut_get_trigger(shortcut));
                    keys.insert(text);
                    g_free(text);
                }
                g_object_unref(shortcut);
            }
        }
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    return keys;
}

TEST(LocalMediaWindowsTest, TheSheetAndThePlayerAreTitledAndCloseWithTheKeyboard) {
    orbelletest::gtkApplication();
    orbelle::ui::gtk::MainWindow main;
    orbelletest::GtkRootFixture graph;
    orbelle::ui::gtk::GtkAlertPresenter alerts(main);
    orbelle::ui::gtk::LocalMediaPage page(graph.root->localMediaWiring(), main, alerts, main.activityOverlay());
    // Escape and Ctrl+W are expected on one shortcut, as an alternative trigger.
    const std::set<std::string> keys{"Escape|<Control>w"};

    page.showItemSheet({"Cast now", "Play local", "Cancel"});
    auto shown = otherWindows(main.window());
    ASSERT_EQ(shown.size(), 1u);
    // A window may have no title, so a null title becomes empty and then fails the check below.
    const std::string sheetTitle = gtk_window_get_title(shown[0]) ? gtk_window_get_title(shown[0]) : "";
    EXPECT_FALSE(sheetTitle.empty());
    EXPECT_NE(sheetTitle, "orbelle");
    EXPECT_EQ(closeKeys(shown[0]), keys);
    // The loop is drained so the closed window is gone before the next count.
    gtk_window_close(shown[0]);
    orbelletest::drainMainLoop();
    EXPECT_TRUE(otherWindows(main.window()).empty());

    // The file does not exist, yet the player window still opens, and its title carries the file's
    // name.
    page.playLocal("/nonexistent/holiday.mp4");
    shown = otherWindows(main.window());
    ASSERT_EQ(shown.size(), 1u);
    const std::string playerTitle = gtk_window_get_title(shown[0]) ? gtk_window_get_title(shown[0]) : "";
    EXPECT_NE(playerTitle.find("holiday.mp4"), std::string::npos) << playerTitle;
    EXPECT_EQ(closeKeys(shown[0]), keys);
    gtk_window_close(shown[0]);
    orbelletest::drainMainLoop();
    EXPECT_TRUE(otherWindows(main.window()).empty());
}

} // namespace
