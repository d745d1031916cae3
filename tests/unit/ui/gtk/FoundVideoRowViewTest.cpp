#include "GtkTestEnvironment.h"
#include "ui/browser/found/FoundVideoRow.h"
#include "ui/gtk/FoundVideoRowView.h"
#include "ui/gtk/SharePopover.h"

#include <gdkmm/clipboard.h>
#include <gtkmm/entry.h>
#include <gtkmm/window.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using orbelle::ui::FoundVideoRow;
using orbelle::ui::gtk::FoundVideoRowView;
using orbelle::ui::gtk::SharePopover;

class FoundVideoRowViewTest : public testing::Test, private orbelletest::GtkInitialised {};

TEST_F(FoundVideoRowViewTest, TheOfferShowsItsTitleAndOtherStatesKeepIt) {
    FoundVideoRowView row;
    row.show(FoundVideoRow::content({}, "", row.detail()));
    EXPECT_EQ(row.text(), "No Videolink found to cast!");
    EXPECT_EQ(row.detail(), "");
    row.show(FoundVideoRow::content({true}, "Blob Video", row.detail()));
    EXPECT_EQ(row.text(), "Click here to cast video:");
    EXPECT_EQ(row.detail(), "Blob Video");
    row.show(FoundVideoRow::content({true, true, true, false}, "ignored", row.detail()));
    EXPECT_EQ(row.text(), "Now casting:");
    EXPECT_EQ(row.detail(), "Blob Video");
}

// A screen reader reads the row's text and the video it offers as one name.
TEST_F(FoundVideoRowViewTest, TheRowIsNamedByItsTextAndItsVideo) {
    FoundVideoRowView row;
    const auto named = [&row](const char* name) { return orbelletest::accessibleNameProblem(row, name); };
    row.show(FoundVideoRow::content({}, "", row.detail()));
    EXPECT_EQ(named("No Videolink found to cast!"), "");
    row.show(FoundVideoRow::content({true}, "Blob Video", row.detail()));
    EXPECT_EQ(named("Click here to cast video: Blob Video"), "");
}

// A keyboard reaches the row by Tab and presses it as a button (Return,
// Enter and Space activate a button).
TEST_F(FoundVideoRowViewTest, TabReachesTheRowAndActivatingItPressesItOnce) {
    Gtk::Window window;
    Gtk::Box box(Gtk::Orientation::VERTICAL);
    Gtk::Entry field;
    FoundVideoRowView row;
    box.append(field);
    box.append(row);
    window.set_child(box);
    window.present();
    orbelletest::drainMainLoop();
    EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(row.gobj())), GTK_ACCESSIBLE_ROLE_BUTTON);
    ASSERT_TRUE(field.grab_focus());
    ASSERT_TRUE(window.child_focus(Gtk::DirectionType::TAB_FORWARD));
    EXPECT_TRUE(row.has_focus());
    int presses = 0;
    row.signalActivated().connect([&] { ++presses; });
    row.activate();
    // A key press shows the button down for a moment, then clicks it.
    orbelletest::spinUntil([&] { return presses != 0; });
    orbelletest::drainMainLoop();
    EXPECT_EQ(presses, 1);
    window.hide();
}

class SharePopoverTest : public testing::Test, private orbelletest::GtkInitialised {
protected:
    std::vector<std::vector<std::string>> launched_;

    SharePopover::Launcher record() {
        return [this](const std::vector<std::string>& arguments) { launched_.push_back(arguments); };
    }

    std::string clipboardText(SharePopover& popover) {
        std::optional<std::string> text;
        auto clipboard = popover.get_clipboard();
        clipboard->read_text_async([&](const Glib::RefPtr<Gio::AsyncResult>& result) {
            text = std::string(clipboard->read_text_finish(result));
        });
        while (!text)
            g_main_context_iteration(nullptr, TRUE);
        return *text;
    }
};

TEST_F(SharePopoverTest, CopyAndCopyWebsiteFillTheClipboard) {
    SharePopover popover("https://cdn.example/v.mp4", "https://example.org/page", record());
    ASSERT_TRUE(popover.activate("Copy"));
    EXPECT_EQ(clipboardText(popover), "https://cdn.example/v.mp4");
    ASSERT_TRUE(popover.activate("Copy Website"));
    EXPECT_EQ(clipboardText(popover), "https://example.org/page");
    EXPECT_TRUE(launched_.empty());
}

TEST_F(SharePopoverTest, MailStartsTheComposerWithAnArgumentVector) {
    SharePopover popover("https://cdn.example/v.mp4?a=1&b='x'", "https://example.org/page", record());
    ASSERT_TRUE(popover.activate("Mail"));
    ASSERT_EQ(launched_.size(), 1u);
    EXPECT_EQ(launched_[0],
              (std::vector<std::string>{"xdg-email", "--subject", "Orbelle for Razu TV", "--body",
                                        "I'm streaming https://cdn.example/v.mp4?a=1&b='x' with Orbelle for Razu TV "
                                        "from https://example.org/page"}));
}

TEST_F(SharePopoverTest, AnAddedActivityRuns) {
    SharePopover popover("v", "s", record());
    int casts = 0;
    popover.prependActivity("Cast now", [&] { ++casts; });
    EXPECT_TRUE(popover.activate("Cast now"));
    EXPECT_FALSE(popover.activate("Print"));
    EXPECT_EQ(casts, 1);
}

} // namespace
