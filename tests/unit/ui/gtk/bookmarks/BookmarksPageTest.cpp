// The bookmarks page on a virtual display, bound to the composition root's
// controllers: rows from the file, the bar of each mode, deleting in edit
// mode, and the popover on a button.

#include "../GtkRootFixture.h"
#include "../GtkTestEnvironment.h"
#include "bookmarks/BookmarkStore.h"
#include "support/FakeAlertPresenter.h"
#include "ui/base/ActivityOverlay.h"
#include "ui/bookmarks/BookmarksController.h"
#include "ui/gtk/BookmarksDialog.h"
#include "ui/gtk/BookmarksPage.h"
#include "ui/gtk/BookmarksPopover.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>

namespace {

using orbelle::bookmarks::Bookmark;
using orbelle::bookmarks::BookmarkStore;
using orbelle::ui::BookmarksButton;
using orbelle::ui::BookmarksMode;
using orbelle::ui::gtk::BookmarksDialog;
using orbelle::ui::gtk::BookmarksPage;
using orbelle::ui::gtk::BookmarksPopover;

// Ignores show and hide; the pages need an overlay, but these tests do not check it.
class Overlay : public orbelle::ui::ActivityOverlay {
public:
    void show() override {}
    void hide() override {}
};

using orbelletest::spinUntil;

// Counts rows by asking for indexes 0, 1, 2 and so on until one is missing, which assumes rows
// have no gaps.
std::size_t rowCount(Gtk::ListBox& list) {
    std::size_t count = 0;
    while (list.get_row_at_index(static_cast<int>(count)))
        ++count;
    return count;
}

// The widgets of a type under a widget, depth first.
template <typename T>
std::vector<T*> find(Gtk::Widget& top) {
    // Pre-order and recursive: the top widget is left out, and a parent that matches comes before
    // its matching descendants.
    std::vector<T*> found;
    for (Gtk::Widget* child = top.get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* match = dynamic_cast<T*>(child))
            found.push_back(match);
        for (T* deeper : find<T>(*child))
            found.push_back(deeper);
    }
    return found;
}

class BookmarksPageTest : public ::testing::Test, public orbelletest::GtkInitialised {
protected:
    // The third member of the surroundings is left null here.
    BookmarksPage::Surroundings surroundings() { return {alerts, overlay, nullptr}; }
    // Writes three bookmarks to the fixture's documents folder. The third has no address.
    void seed() {
        ASSERT_TRUE(BookmarkStore(graph.documents()).save(
            {{"One", "https://one.example/"}, {"Two", "https://two.example/"}, {"Three", std::nullopt}}));
    }

    orbelletest::GtkRootFixture graph;
    // These references bind to the fixture's objects, so graph must stay declared before them to
    // be constructed first.
    orbelle::ui::MenuWiring& root = graph.root->menuWiring();
    orbelletest::FakeBrowserScreen& browser = graph.browser;
    orbelletest::FakeAlertPresenter alerts;
    Overlay overlay;
};

TEST_F(BookmarksPageTest, ShowsTheFileWhenMappedAndDeletesInEditMode) {
    seed();
    BookmarksPage page(root, BookmarksMode::UnderMenu, surroundings());
    // In UnderMenu mode the Close button is built but never placed in the widget tree, while Add
    // is.
    EXPECT_FALSE(page.button(BookmarksButton::Close).get_parent());
    EXPECT_TRUE(page.button(BookmarksButton::Add).get_parent());
    Gtk::Window window;
    window.set_child(page.widget());
    window.present();
    ASSERT_TRUE(spinUntil([&] { return page.widget().get_mapped(); }));
    // The rows from the file are expected once the page is mapped.
    ASSERT_EQ(rowCount(page.list()), 3u);

    // Outside edit mode a row holds no buttons; in edit mode each row holds exactly one, its
    // delete button.
    EXPECT_TRUE(find<Gtk::Button>(*page.list().get_row_at_index(0)).empty());
    static_cast<Gtk::ToggleButton&>(page.button(BookmarksButton::Edit)).set_active(true);
    auto buttons = find<Gtk::Button>(*page.list().get_row_at_index(1));
    ASSERT_EQ(buttons.size(), 1u);
    // Emitting clicked directly avoids synthesising a pointer event on the virtual display.
    g_signal_emit_by_name(buttons.front()->gobj(), "clicked");
    EXPECT_TRUE(spinUntil([&] { return rowCount(page.list()) == 2; }));
    // The file is rewritten without "Two", with the other bookmarks in their original order.
    EXPECT_EQ(BookmarkStore(graph.documents()).load().bookmarks,
              (std::vector<Bookmark>{{"One", "https://one.example/"}, {"Three", std::nullopt}}));
    // Detaches the page's widget because the window, declared later, is destroyed before the page.
    window.unset_child();
}

// A screen reader reads each row by its title and each icon button by what
// its tooltip says.
TEST_F(BookmarksPageTest, RowsAndIconButtonsHaveAccessibleNames) {
    seed();
    BookmarksPage page(root, BookmarksMode::UnderMenu, surroundings());
    Gtk::Window window;
    window.set_child(page.widget());
    window.present();
    ASSERT_TRUE(spinUntil([&] { return page.widget().get_mapped(); }));
    using orbelletest::accessibleNameProblem;
    // An empty string means the button's accessible name matched the expected text.
    EXPECT_EQ(accessibleNameProblem(page.button(BookmarksButton::Add), "Add Bookmark"), "");
    EXPECT_EQ(accessibleNameProblem(page.button(BookmarksButton::Sync), "Sync your bookmarks"), "");
    static_cast<Gtk::ToggleButton&>(page.button(BookmarksButton::Edit)).set_active(true);
    ASSERT_EQ(rowCount(page.list()), 3u);
    int index = 0;
    for (const char* title : {"One", "Two", "Three"}) {
        Gtk::ListBoxRow* row = page.list().get_row_at_index(index++);
        ASSERT_NE(row, nullptr) << title;
        // The title comes first, the address line after it.
        const auto labels = find<Gtk::Label>(*row);
        ASSERT_FALSE(labels.empty()) << title;
        EXPECT_EQ(labels.front()->get_text(), title);
        // Each row must be labelled by its first label, the title.
        EXPECT_EQ(orbelletest::labelledByProblem(*row, *labels.front()), "") << title;
        auto buttons = find<Gtk::Button>(*row);
        ASSERT_EQ(buttons.size(), 1u) << title;
        EXPECT_EQ(accessibleNameProblem(*buttons.front(), "Delete"), "") << title;
    }
    window.unset_child();
}

TEST_F(BookmarksPageTest, ThePopoverOpensFromItsButtonAndClosesOnAPick) {
    seed();
    Gtk::Window window;
    Gtk::Button button("Bookmarks");
    // Starting insensitive shows that attaching the popover is what enables the button.
    button.set_sensitive(false);
    window.set_child(button);
    window.present();
    ASSERT_TRUE(spinUntil([&] { return button.get_mapped(); }));
    {
        BookmarksPopover popover(root, surroundings());
        // The popover's page has no Close button either; picking a row is what closes it.
        EXPECT_FALSE(popover.page().button(BookmarksButton::Close).get_parent());
        popover.attachTo(button);
        EXPECT_TRUE(button.get_sensitive());
        g_signal_emit_by_name(button.gobj(), "clicked");
        EXPECT_TRUE(spinUntil([&] { return popover.page().widget().get_mapped(); }));
        EXPECT_TRUE(popover.popover().get_visible());
        int width = 0;
        int height = 0;
        popover.page().widget().get_size_request(width, height);
        // The popover's page asks for a fixed 320 x 600.
        EXPECT_EQ(width, 320);
        EXPECT_EQ(height, 600);
        ASSERT_EQ(rowCount(popover.page().list()), 3u);

        // Activating row 1 must open that bookmark's address and hide the popover.
        popover.page().list().get_row_at_index(1)->activate();
        EXPECT_TRUE(spinUntil([&] { return !browser.opened.empty(); }));
        EXPECT_EQ(browser.opened, std::vector<std::string>{"https://two.example/"});
        EXPECT_FALSE(popover.popover().get_visible());
    }
    window.unset_child();
}

TEST_F(BookmarksPageTest, TheModalFormClosesWithItsButtonAndOnAPick) {
    seed();
    Gtk::Window parent;
    parent.present();
    BookmarksDialog dialog(root, parent, surroundings());
    // Unlike the other modes, the modal form places its Close button.
    EXPECT_TRUE(dialog.page().button(BookmarksButton::Close).get_parent());
    // The same dialog is shown twice: first closed with its Close button, then by picking row 0.
    // Only the pick opens an address, so exactly one address is recorded.
    for (bool pick : {false, true}) {
        dialog.present();
        ASSERT_TRUE(spinUntil([&] { return dialog.page().widget().get_mapped(); }));
        if (pick)
            dialog.page().list().get_row_at_index(0)->activate();
        else
            g_signal_emit_by_name(dialog.page().button(BookmarksButton::Close).gobj(), "clicked");
        EXPECT_TRUE(spinUntil([&] { return !dialog.window().get_visible(); })) << (pick ? "pick" : "Close");
    }
    EXPECT_EQ(browser.opened, std::vector<std::string>{"https://one.example/"});
}

} // namespace
