/*
 * Exercises FoundVideoRowView and SharePopover in a running GTK session. The row tests show each
 * FoundVideoRow::content state and check the visible text, the detail it keeps, its accessible
 * name, Tab focus and single activation. The pointer test moves the display's real pointer with
 * the xdotool program through RowUnderPointer, which finds its own window by a per-process title,
 * and checks that a click activates while a held press or button 3 asks to share. The SharePopover
 * tests inject a Launcher that records argument vectors instead of starting programs, and read the
 * clipboard back through an asynchronous read.
 */
#include "GtkTestEnvironment.h"
#include "ui/browser/found/FoundVideoRow.h"
#include "ui/gtk/FoundVideoRowView.h"
#include "ui/gtk/SharePopover.h"

#include <gdkmm/clipboard.h>
#include <gtkmm/entry.h>
#include <gtkmm/window.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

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
    // Passing row.detail() back in lets content keep what the row shows: here the casting state
    // keeps "Blob Video" and drops the new "ignored" title.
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
    // The expected name is the text and the detail joined by one space.
    EXPECT_EQ(named("Click here to cast video: Blob Video"), "");
}

// A keyboard reaches the row by Tab and presses it as a button (Return,
// Enter and Space activate a button).
TEST_F(FoundVideoRowViewTest, TabReachesTheRowAndActivatingItPressesItOnce) {
    Gtk::Window window;
    Gtk::Box box(Gtk::Orientation::VERTICAL);
    Gtk::Entry field;
    FoundVideoRowView row;
    // The entry comes before the row, so one forward Tab step from the focused entry must land on
    // the row.
    box.append(field);
    box.append(row);
    window.set_child(box);
    window.present();
    // Focus can only move among mapped widgets, so the window is shown and its pending events are
    // run first.
    orbelletest::drainMainLoop();
    EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(row.gobj())), GTK_ACCESSIBLE_ROLE_BUTTON);
    ASSERT_TRUE(field.grab_focus());
    ASSERT_TRUE(window.child_focus(Gtk::DirectionType::TAB_FORWARD));
    EXPECT_TRUE(row.has_focus());
    int presses = 0;
    row.signalActivated().connect([&] { ++presses; });
    // The count is read only after the first press is seen and the loop is drained again, so a
    // second, late activation would still be counted.
    row.activate();
    // A key press shows the button down for a moment, then clicks it.
    orbelletest::spinUntil([&] { return presses != 0; });
    orbelletest::drainMainLoop();
    EXPECT_EQ(presses, 1);
    window.hide();
}

// The row alone in an undecorated window under the virtual display's real
// pointer, moved and pressed by xdotool (through the XTEST extension).
class RowUnderPointer {
public:
    RowUnderPointer() {
        // Undecorated, the window holds the row alone at the default size, and its centre is the
        // row's centre.
        window_.set_decorated(false);
        window_.set_default_size(kWidth, kHeight);
        window_.set_title(title_);
        window_.set_child(row);
        window_.present();
        orbelletest::drainMainLoop();
    }
    ~RowUnderPointer() { window_.hide(); }
    RowUnderPointer(const RowUnderPointer&) = delete;
    RowUnderPointer& operator=(const RowUnderPointer&) = delete;

    // Runs xdotool with the arguments; "WINDOW" stands for the row's window.
    bool xdotool(std::vector<std::string> arguments) {
        // The window id is looked up once, on first use, by the process-unique title. --sync makes
        // xdotool wait for a visible match, and the trailing line ends of its output are stripped.
        if (windowId_.empty()) {
            windowId_ = run({"search", "--sync", "--onlyvisible", "--name", title_});
            while (!windowId_.empty() && (windowId_.back() == '\n' || windowId_.back() == '\r'))
                windowId_.pop_back();
            // No id found means the step is not run and the call reports failure.
            if (windowId_.empty())
                return false;
        }
        // Each WINDOW placeholder is replaced in this by-value copy of the arguments.
        for (auto& argument : arguments) {
            if (argument == "WINDOW")
                argument = windowId_;
        }
        return run(std::move(arguments)) != kFailed;
    }

    // No gesture of the row follows a press any more.
    bool pressOver() {
        bool active = false;
        // g_list_model_get_item returns a new reference, hence the unref of each controller and
        // then of the model itself.
        GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(row.gobj()));
        for (guint index = 0; index < g_list_model_get_n_items(controllers); ++index) {
            auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers, index));
            active = active || (GTK_IS_GESTURE(controller) && gtk_gesture_is_active(GTK_GESTURE(controller)));
            g_object_unref(controller);
        }
        g_object_unref(controllers);
        return !active;
    }

    static constexpr int kWidth = 320;
    static constexpr int kHeight = 64;
    FoundVideoRowView row;

private:
    static constexpr char kFailed[] = "\n(failed)";

    std::string run(std::vector<std::string> arguments) {
        // argv points into the strings of arguments, which must stay alive until g_spawn_sync
        // returns; the program is found on PATH.
        std::vector<char*> argv{const_cast<char*>("xdotool")};
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        gchar* out = nullptr;
        gint status = 0;
        // Only standard output is captured; g_spawn_check_wait_status makes a nonzero exit count
        // as failure, so a rejected step returns kFailed.
        const bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                                      nullptr, &status, nullptr);
        std::string text = out ? out : "";
        g_free(out);
        return ran && g_spawn_check_wait_status(status, nullptr) ? text : kFailed;
    }

    Gtk::Window window_;
    // The pid in the title keeps test processes sharing one display from finding each other's
    // windows.
    std::string title_ = "found-video-row-" + std::to_string(getpid());
    std::string windowId_;
};

// A click casts, and a click alone: a press held for the long-press time or
// a secondary click asks for the share popover instead, and never casts.
TEST_F(FoundVideoRowViewTest, AClickActivatesTheRowAndOnlyAHoldOrASecondaryClickShares) {
    gchar* xdotool = g_find_program_in_path("xdotool");
    const bool found = xdotool != nullptr;
    g_free(xdotool);
    if (!found) {
        // Without xdotool the test is skipped locally but fails when CI is set.
        ASSERT_EQ(getenv("CI"), nullptr) << "xdotool is missing";
        GTEST_SKIP() << "xdotool is missing";
    }
    RowUnderPointer pointer;
    int activated = 0;
    int shared = 0;
    pointer.row.signalActivated().connect([&] { ++activated; });
    pointer.row.signalShareRequested().connect([&] { ++shared; });
    // The pointer is centred on the row once, and every later click lands there.
    ASSERT_TRUE(pointer.xdotool({"mousemove", "--window", "WINDOW", std::to_string(RowUnderPointer::kWidth / 2),
                                 std::to_string(RowUnderPointer::kHeight / 2)}));
    struct Case {
        const char* name;
        // Pointer steps, each followed by the main loop until its signal.
        std::vector<std::vector<std::string>> steps;
        int activations;
        int shares;
    };
    // The cases run in order on one row; the third follows the held press to show that a plain
    // click still activates afterwards.
    const Case cases[] = {
        {"a click", {{"click", "1"}}, 1, 0},
        {"a press held", {{"mousedown", "1"}, {"mouseup", "1"}}, 0, 1},
        {"a click after the held press", {{"click", "1"}}, 1, 0},
        {"a secondary click", {{"click", "3"}}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counters are reset for each case because the connections above stay in place for all
        // of them.
        activated = shared = 0;
        for (const auto& step : c.steps) {
            ASSERT_TRUE(pointer.xdotool(step));
            // A held press asks for the popover before it is let go.
            if (step.front() == "mousedown") {
                // The share must come while the button is still down, so the hold lasts as long as
                // this wait before mouseup.
                EXPECT_TRUE(orbelletest::spinUntil([&] { return shared != 0; }));
            }
        }
        EXPECT_TRUE(orbelletest::spinUntil([&] { return activated + shared != 0; }));
        // A long press still pending after the release would ask later.
        EXPECT_TRUE(orbelletest::spinUntil([&] { return shared != c.shares || pointer.pressOver(); }));
        orbelletest::drainMainLoop();
        EXPECT_EQ(activated, c.activations);
        EXPECT_EQ(shared, c.shares);
    }
}

class SharePopoverTest : public testing::Test, private orbelletest::GtkInitialised {
protected:
    std::vector<std::vector<std::string>> launched_;

    // Mail runs through this recorder rather than a program, so its arguments can be compared
    // directly.
    SharePopover::Launcher record() {
        return [this](const std::vector<std::string>& arguments) { launched_.push_back(arguments); };
    }

    std::string clipboardText(SharePopover& popover) {
        std::optional<std::string> text;
        auto clipboard = popover.get_clipboard();
        clipboard->read_text_async([&](const Glib::RefPtr<Gio::AsyncResult>& result) {
            text = std::string(clipboard->read_text_finish(result));
        });
        // The read finishes through the main loop, so the loop is iterated, blocking, until the
        // callback has set text.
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
    // Quotes and ampersands in the link reach the launcher unchanged inside the single body
    // argument.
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
    // activate returns false for an activity the popover does not have.
    EXPECT_FALSE(popover.activate("Print"));
    EXPECT_EQ(casts, 1);
}

} // namespace
