/*
 * Checks that AppActions::install turns an AppActionTable into named application actions. Each
 * test builds a table whose callbacks append to one shared list, installs it on a test
 * application, activates the actions by name and compares the list with the expected order. It
 * then reads back the keyboard accelerators registered for some of the actions.
 */
#include "GtkTestEnvironment.h"
#include "ui/gtk/AppActions.h"

#include <gtest/gtest.h>
#include <giomm/action.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using orbelle::ui::gtk::AppActions;
using orbelle::ui::AppActionTable;

TEST(AppActionsTest, ShellRowsRunTheirCommands) {
    auto application = orbelletest::gtkApplication();
    std::vector<std::string> calls;
    AppActions::install(*application,
                        AppActionTable::shellTable({[&] { calls.push_back("quit"); }, [&] { calls.push_back("menu"); },
                                                [&](int index) { calls.push_back("answer " + std::to_string(index)); }}));
    for (const char* name : {"quit", "toggle-menu", "alert-answer"}) {
        EXPECT_TRUE(application->lookup_action(name)) << name;
    }
    // The actions are activated in a different order from the table (menu before quit), so the
    // list shows that each name reaches its own callback rather than a neighbour's.
    application->lookup_action("toggle-menu")->activate();
    // alert-answer takes an int parameter; the 2 reaches the callback as the button index.
    application->lookup_action("alert-answer")->activate(Glib::Variant<int>::create(2));
    application->lookup_action("quit")->activate();
    EXPECT_EQ(calls, (std::vector<std::string>{"menu", "answer 2", "quit"}));
    auto accels = application->get_accels_for_action("app.quit");
    ASSERT_EQ(accels.size(), 1u);
    EXPECT_EQ(accels[0], "<Control>q");
}

TEST(AppActionsTest, BrowserRowsRunTheirCommandsWithTheirParameter) {
    auto application = orbelletest::gtkApplication();
    std::vector<std::string> calls;
    // note builds a callback that copies name but refers to calls, so every recorded name lands in
    // the one list.
    auto note = [&](const char* name) { return [&calls, name] { calls.push_back(name); }; };
    AppActions::install(*application,
                        AppActionTable::browserTable({[&](const std::string& text) { calls.push_back("open " + text); },
                                                  note("back"), note("forward"), note("reload"), note("stop"),
                                                  note("home"), note("frames"), note("search"), note("tap")}));
    // The string parameter contains a space, and the callback receives it exactly as given.
    application->lookup_action("open-url")->activate(Glib::Variant<Glib::ustring>::create("example.test/a b"));
    for (const char* name :
         {"go-back", "go-forward", "reload", "stop-loading", "go-home", "open-frames", "search", "tap-toast"}) {
        ASSERT_TRUE(application->lookup_action(name)) << name;
        application->lookup_action(name)->activate();
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"open example.test/a b", "back", "forward", "reload", "stop", "home",
                                               "frames", "search", "tap"}));
    // Accelerators are read through the detailed name with the app. prefix, while lookup_action
    // takes the bare action name.
    EXPECT_EQ(application->get_accels_for_action("app.search"), std::vector<Glib::ustring>{"<Control>l"});
    EXPECT_EQ(application->get_accels_for_action("app.go-back"), std::vector<Glib::ustring>{"<Alt>Left"});
}

} // namespace
