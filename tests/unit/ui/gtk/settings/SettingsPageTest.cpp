// The settings page on a virtual display, with the real controller over a
// real settings file: showing it writes nothing, the user's changes do, and
// the start-page field keeps its scheme against every editing path.

#include "../GtkTestEnvironment.h"
#include "../../settings/Fakes.h"

#include "app/base/Analytics.h"
#include "app/base/AppSettings.h"
#include "app/base/NotificationCenter.h"
#include "support/FakeAlertPresenter.h"
#include "support/ManualMainQueue.h"
#include "support/TempFolder.h"
#include "ui/settings/SettingsController.h"
#include "ui/gtk/SettingsPage.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace {

using orbelle::ui::SettingsButton;
using orbelle::ui::SettingsController;
using orbelle::ui::SettingsSwitch;
using orbelle::ui::gtk::SettingsPage;

constexpr char kSiteBase[] = "https://orbelle.org/app/";
constexpr auto kMapDeadline = std::chrono::seconds(30);

std::string homepageOfType(int) { return std::string(kSiteBase) + "index.html?v=p1"; }

// Fixture members are declared so that each one is built after everything its constructor takes by
// reference. `settings` comes before `lists` and `controller`, and `controller` comes before
// `page`. Because members are destroyed in reverse order, `window` goes first and `controller`
// outlives `page`.
class SettingsPageTest : public ::testing::Test, orbelletest::GtkInitialised {
protected:
    // The settings live in two files of a private temp folder. The controller gets all its
    // collaborators in one aggregate, and the page is built over the controller.
    SettingsPageTest()
        : settings(folder.file("settings.ini"), folder.file("group.ini")),
          lists(events, settings),
          websiteData(events),
          inhibitor(events),
          controller({settings, notifications, inhibitor, analytics, alerts, queue, homepageOfType, kSiteBase}),
          page(controller) {
        // This can only happen once `page` exists, because `page` itself is constructed from
        // `controller`.
        controller.attachView(page);
        controller.setAdBlockLists(&lists);
        controller.setWebsiteData(&websiteData);
        // Each post of these two notifications is recorded as "post <name>" in the same `events`
        // list the fakes write to. Tests can then assert the order of fake calls and posts
        // together, e.g. "unloadAll adblocker=false" before "post reloadAdblocker". The handles
        // are kept in `subscriptions` for the fixture's lifetime.
        for (const char* name : {"reloadAdblocker", "reloadWebsite"})
            subscriptions.push_back(notifications.subscribe(
                name, [this, name = std::string(name)](const std::any&) { events.push_back("post " + name); }));
    }

    // The page's widget is detached from the window before the window is destroyed. Then the main
    // loop is drained so no queued GTK work runs after the members are gone.
    ~SettingsPageTest() override {
        window.unset_child();
        window.destroy();
        orbelletest::drainMainLoop();
    }

    // Every value the opposite of what a fresh control shows.
    void seedSettings() {
        settings.setText("homepage", "http://example.com/");
        for (const char* key : {"gai", "autoconnect", "adblocker", "playbar", "fakeuseragent", "autolock"})
            settings.setBool(key, true);
        // The load test expects segment 2 to be active for 30, and the handler test expects
        // segment 1 to store 20.
        settings.setInteger("interval", 30);
        settings.setText("adblocker_update", "5/17/23, 6:51 PM");
    }

    // Shows the page in a window and waits until it is mapped (which loads it).
    void showPage() {
        window.set_child(page.widget());
        window.present();
        const auto deadline = std::chrono::steady_clock::now() + kMapDeadline;
        // Each iteration blocks until GTK has an event, so the wait does not spin. The deadline
        // turns a page that never maps into an assertion failure instead of a hang.
        while (!page.widget().get_mapped() && std::chrono::steady_clock::now() < deadline)
            g_main_context_iteration(nullptr, TRUE);
        // Mapping triggers the page's load, so the rest of the pending work is run before the
        // caller asserts anything.
        orbelletest::drainMainLoop();
        ASSERT_TRUE(page.widget().get_mapped());
    }

    // Reads the whole settings file so a test can compare it byte for byte before and after,
    // proving nothing was written.
    std::string fileText() {
        std::ifstream in(settings.store().path());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Reads the GTK entry itself, not the controller's idea of the text.
    std::string entryText() { return page.homepageEntry().get_text(); }

    orbelletest::TempFolder folder{"orbelle-settings-page"};
    orbelletest::Events events;
    orbelle::app::AppSettings settings;
    orbelle::app::NotificationCenter notifications;
    std::vector<orbelle::app::NotificationCenter::Subscription> subscriptions;
    orbelle::app::Analytics analytics;
    orbelletest::FakeAlertPresenter alerts;
    // Work posted to this queue runs only when a test calls `runPending`.
    orbelletest::ManualMainQueue queue;
    orbelletest::FakeAdBlockLists lists;
    orbelletest::FakeWebsiteData websiteData;
    orbelletest::FakeIdleInhibitor inhibitor;
    SettingsController controller;
    SettingsPage page;
    Gtk::Window window;
};

// The seeded file is snapshotted before the page is shown; any handler fired by loading would
// change it or add to `events`.
TEST_F(SettingsPageTest, ShowingThePageLoadsWithoutFiringAHandler) {
    seedSettings();
    const std::string before = fileText();

    showPage();

    EXPECT_EQ(entryText(), "http://example.com/");
    for (SettingsSwitch which : {SettingsSwitch::Gai, SettingsSwitch::Autolock, SettingsSwitch::Autoconnect,
                                 SettingsSwitch::Adblock, SettingsSwitch::Playbar, SettingsSwitch::FakeUserAgent})
        EXPECT_TRUE(page.switchWidget(which).get_active()) << orbelletest::switchName(which);
    EXPECT_TRUE(page.intervalButton(2).get_active());
    EXPECT_FALSE(page.intervalButton(0).get_active());
    // gtest evaluates the streamed message only on failure, so `front()` is never called on an
    // empty list.
    EXPECT_TRUE(events.empty()) << events.front();
    EXPECT_EQ(fileText(), before);

    // The same again, and programmatic sets of every kind.
    page.setSwitch(SettingsSwitch::Adblock, false);
    page.selectIntervalSegment(0);
    page.setHomepageText("http://");
    EXPECT_EQ(entryText(), "http://");
    controller.willAppear();
    EXPECT_TRUE(events.empty()) << events.front();
    EXPECT_EQ(fileText(), before);

    // The handlers are there: the user's changes write and act.
    page.switchWidget(SettingsSwitch::Adblock).set_active(false);
    EXPECT_FALSE(settings.boolValue("adblocker"));
    EXPECT_EQ(events, (orbelletest::Events{"unloadAll adblocker=false", "post reloadAdblocker"}));
    // Segment 1 stores 20, where segment 2 loaded from 30.
    page.intervalButton(1).set_active(true);
    EXPECT_EQ(settings.integer("interval"), 20);
}

TEST_F(SettingsPageTest, TheFieldKeepsItsSchemeOnTheRealEntry) {
    seedSettings();
    showPage();
    // The edits go through the GtkEditable interface of the real entry, so its own insert and
    // delete handling sees them.
    GtkEditable* editable = GTK_EDITABLE(page.homepageEntry().gobj());

    // Captureless lambdas convert to the plain function pointer in `apply`.
    struct Edit {
        const char* what;
        void (*apply)(GtkEditable*);
        const char* after;
    };
    const Edit edits[] = {
        {"insert at 0", [](GtkEditable* e) { int at = 0; gtk_editable_insert_text(e, "x", 1, &at); },
         "http://example.com/"},
        {"insert at 6", [](GtkEditable* e) { int at = 6; gtk_editable_insert_text(e, "x", 1, &at); },
         "http://example.com/"},
        {"delete the colon", [](GtkEditable* e) { gtk_editable_delete_text(e, 4, 5); }, "http://example.com/"},
        {"delete everything", [](GtkEditable* e) { gtk_editable_delete_text(e, 0, -1); }, "http://example.com/"},
        {"select all and delete",
         [](GtkEditable* e) {
             gtk_editable_select_region(e, 0, -1);
             gtk_editable_delete_selection(e);
         },
         "http://example.com/"},
        {"insert at 7", [](GtkEditable* e) { int at = 7; gtk_editable_insert_text(e, "www.", 4, &at); },
         "http://www.example.com/"},
        {"delete after the scheme", [](GtkEditable* e) { gtk_editable_delete_text(e, 7, 11); }, "http://example.com/"},
        {"append", [](GtkEditable* e) { int at = -1; gtk_editable_insert_text(e, "a", 1, &at); },
         "http://example.com/a"},
    };
    for (const Edit& edit : edits) {
        edit.apply(editable);
        EXPECT_EQ(entryText(), edit.after) << edit.what;
    }

    // The built-in start page is https: its prefix is one longer.
    controller.restoreDefaultHomepage();
    EXPECT_EQ(entryText(), homepageOfType(0));
    int at = 7;
    gtk_editable_insert_text(editable, "x", 1, &at);
    EXPECT_EQ(entryText(), homepageOfType(0));
    // Position 8 is the first character after the prefix, so "x" goes in.
    at = 8;
    gtk_editable_insert_text(editable, "x", 1, &at);
    EXPECT_EQ(entryText(), "https://xorbelle.org/app/index.html?v=p1");

    // Editing ends: the text is stored.
    page.endHomepageEditing();
    EXPECT_EQ(settings.text("homepage"), "https://xorbelle.org/app/index.html?v=p1");
}

// A screen reader reads each switch by the caption beside it and the field
// by its section's title.
TEST_F(SettingsPageTest, EachSwitchAndTheFieldIsLabelledByItsCaption) {
    // Scans the widget's siblings for a Gtk::Label whose text equals the caption; the last match
    // wins. The widget must have a parent. It returns "" on success, otherwise a message naming
    // the caption, so `EXPECT_EQ` against "" prints the reason.
    const auto labelledBy = [](Gtk::Widget& widget, const char* caption) {
        Gtk::Widget* label = nullptr;
        for (Gtk::Widget* sibling = widget.get_parent()->get_first_child(); sibling;
             sibling = sibling->get_next_sibling())
            if (auto* text = dynamic_cast<Gtk::Label*>(sibling); text && text->get_text() == caption)
                label = text;
        if (!label)
            return std::string("no label ") + caption;
        const std::string problem = orbelletest::labelledByProblem(widget, *label);
        // An empty problem is returned as is, so success stays "".
        return problem.empty() ? problem : std::string(caption) + ": " + problem;
    };
    const std::pair<SettingsSwitch, const char*> captions[] = {
        {SettingsSwitch::FakeUserAgent, "Desktop user agent"},
        {SettingsSwitch::Adblock, "Ad-Blocker"},
        {SettingsSwitch::Autoconnect, "Connect to the last TV automatically"},
        {SettingsSwitch::Playbar, "Playback bar"},
        {SettingsSwitch::Autolock, "Let the screen lock"},
        {SettingsSwitch::Gai, "Anonymous usage statistics"},
    };
    for (const auto& [which, caption] : captions)
        EXPECT_EQ(labelledBy(page.switchWidget(which), caption), "");
    // The entry's label is its section title, a sibling like the switches' captions.
    EXPECT_EQ(labelledBy(page.homepageEntry(), "Start page"), "");
}

TEST_F(SettingsPageTest, BusyButtonsShowTheirWaitTitle) {
    seedSettings();
    showPage();
    // The button is disabled and retitled at once, before the fake finishes.
    controller.clearCache();
    EXPECT_FALSE(page.button(SettingsButton::ClearCache).get_sensitive());
    EXPECT_EQ(page.button(SettingsButton::ClearCache).get_label(), "Clearing cache. Please wait...");
    // The fake's completion restores the button without running the queue.
    websiteData.finish();
    EXPECT_TRUE(page.button(SettingsButton::ClearCache).get_sensitive());
    EXPECT_EQ(page.button(SettingsButton::ClearCache).get_label(), "Clear cache");

    controller.updateAdblocker();
    EXPECT_FALSE(page.button(SettingsButton::UpdateAdblocker).get_sensitive());
    EXPECT_TRUE(page.progressBar().get_visible());
    // Progress is reported through the manual queue, so the test runs it before reading the bar's
    // fraction.
    lists.progress(0.5);
    queue.runPending();
    EXPECT_DOUBLE_EQ(page.progressBar().get_fraction(), 0.5);
    // Completion also goes through the queue; only after it runs do the button come back and the
    // bar hide.
    lists.done(orbelle::ui::AdBlockLists::UpdateResult::Unchanged);
    queue.runPending();
    EXPECT_TRUE(page.button(SettingsButton::UpdateAdblocker).get_sensitive());
    EXPECT_FALSE(page.progressBar().get_visible());
}

} // namespace
