// The side menu's rows on a virtual display: each row reaches its page
// through the real controller.

#include "../GtkTestEnvironment.h"
#include "../../settings/Fakes.h"

#include "support/FakeAlertPresenter.h"
#include "ui/settings/MenuController.h"
#include "ui/gtk/MenuPanel.h"

#include <gtest/gtest.h>
#include <gtkmm/box.h>

#include <optional>

namespace {

using orbelle::app::Page;
using orbelletest::Events;

// The real menu controller on fakes, and its rows in a panel.
struct MenuPanelTest : testing::Test {
    // GTK first: the panel's widgets need it.
    struct GtkReady {
        // GtkReady is the first member, so GTK is set up before the panel and menu members below
        // are constructed, since members are built in declaration order.
        GtkReady() { orbelletest::gtkApplication(); }
    } gtk;
    Events events;
    // Navigator calls and the controller's open callback both append to the same events list, so
    // their relative order is checked too.
    orbelletest::FakeNavigator navigator{[this](const std::string& call) { events.push_back(call); }};
    orbelletest::FakeMailComposer mail{events};
    orbelletest::FakeAlertPresenter alerts;
    orbelle::ui::MenuController controller{{navigator, alerts, mail, [] { return nullptr; },
                                            [](int) { return std::string("https://orbelle.org/app/index.html"); },
                                            "https://orbelle.org/app/review.html",
                                            [](const std::string&) { return true; },
                                            [this](const std::string& uri) { events.push_back("open " + uri); },
                                            "support@orbelle.org", "1.0", [] { return orbelle::app::DeviceReport::Facts{}; },
                                            "/nonexistent/report.crash"}};
    Gtk::Box panel{Gtk::Orientation::VERTICAL};
    // The menu is declared after the controller and the panel, so both exist when it is built.
    orbelle::ui::gtk::MenuPanel menu{controller, panel};
};

TEST_F(MenuPanelTest, EachRowReachesItsPage) {
    // Each row index comes with the exact events its activation must produce. Rows 0 and 4 both
    // lead to the browser.
    const std::pair<int, Events> rows[] = {
        {0, {"show browser", "close menu animated"}},
        {1, {"show settings", "close menu animated"}},
        {2, {"show bookmarks", "close menu animated"}},
        {3, {"show local-media", "close menu animated"}},
        {4, {"show browser", "close menu animated"}},
        {5, {"open https://orbelle.org/app/review.html", "close menu animated"}},
        {6, {"show about", "close menu animated"}},
    };
    for (const auto& [index, expected] : rows) {
        events.clear();
        // Resets the page on top before each row. RelatedApps is a page that no row marks, as the
        // next test shows.
        navigator.topPage = Page::RelatedApps;
        Gtk::ListBoxRow* row = menu.list().get_row_at_index(index);
        ASSERT_NE(row, nullptr) << index;
        int width = 0;
        int height = 0;
        row->get_child()->get_size_request(width, height);
        // Each row's child asks for the panel's fixed row height.
        EXPECT_EQ(height, orbelle::ui::gtk::MenuPanel::kRowHeight);
        row->activate();
        EXPECT_EQ(events, expected) << "row " << index;
    }
    // The menu has exactly seven rows.
    EXPECT_EQ(menu.list().get_row_at_index(7), nullptr);
}

TEST_F(MenuPanelTest, MarksTheRowOfThePageOnTop) {
    // About and RelatedApps have no row, so marking either leaves no row marked.
    const std::pair<Page, std::optional<int>> pages[] = {
        {Page::Browser, 0},   {Page::Settings, 1},         {Page::Bookmarks, 2},
        {Page::LocalMedia, 3}, {Page::About, std::nullopt}, {Page::RelatedApps, std::nullopt},
    };
    for (const auto& [page, row] : pages) {
        menu.markCurrent(page);
        EXPECT_EQ(menu.markedRow(), row) << static_cast<int>(page);
    }
    // Rate opens no page: the mark stays on the page on top.
    menu.markCurrent(Page::Settings);
    menu.list().get_row_at_index(5)->activate();
    // Settings' row, 1, stays marked after row 5 is activated.
    EXPECT_EQ(menu.markedRow(), 1);
}

} // namespace
