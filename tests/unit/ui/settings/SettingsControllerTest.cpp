// The settings screen's controller on fakes, over a real settings file.

#include "Fakes.h"

#include "app/base/Analytics.h"
#include "app/base/AppSettings.h"
#include "app/base/NotificationCenter.h"
#include "support/FakeAlertPresenter.h"
#include "support/ManualMainQueue.h"
#include "support/TempFolder.h"
#include "ui/settings/SettingsController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using orbelle::ui::AdBlockLists;
using orbelle::ui::SettingsButton;
using orbelle::ui::SettingsController;
using orbelle::ui::SettingsSwitch;
using orbelletest::Events;

// The controller gets this same base, so any address on it counts as built in and is stored as an
// empty string.
constexpr char kSiteBase[] = "https://orbelle.org/app/";

// Type 1 is the support page, type 2 the browser page and any other type the index page, the same
// mapping the controller is given.
std::string homepageOfType(int type) {
    return std::string(kSiteBase) + (type == 1 ? "support.html" : type == 2 ? "browser.html" : "index.html") + "?v=p1";
}

class SettingsControllerTest : public ::testing::Test {
protected:
    // Members are built in declaration order. folder comes before settings, whose two files it
    // supplies, and controller comes last because it takes every service declared above it. The
    // lists, website data and inhibitor fakes log into events.
    SettingsControllerTest()
        : settings(folder.file("settings.ini"), folder.file("group.ini")),
          lists(events, settings),
          websiteData(events),
          inhibitor(events),
          controller({settings, notifications, inhibitor, analytics, alerts, queue, homepageOfType, kSiteBase}) {
        controller.attachView(view);
        controller.setAdBlockLists(&lists);
        controller.setWebsiteData(&websiteData);
        // Each post of the two notifications shows up in events as "post <name>". The
        // subscriptions are kept for the fixture's lifetime.
        for (const char* name : {"reloadAdblocker", "reloadWebsite"})
            subscriptions.push_back(notifications.subscribe(
                name, [this, name = std::string(name)](const std::any&) { events.push_back("post " + name); }));
    }

    // Reads the whole settings file, so a test can prove that showing the screen wrote nothing.
    std::string fileText() {
        std::ifstream in(settings.store().path());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    orbelletest::TempFolder folder{"orbelle-settings"};
    Events events;
    orbelle::app::AppSettings settings;
    orbelle::app::NotificationCenter notifications;
    std::vector<orbelle::app::NotificationCenter::Subscription> subscriptions;
    orbelle::app::Analytics analytics;
    orbelletest::FakeAlertPresenter alerts;
    orbelletest::ManualMainQueue queue;
    orbelletest::FakeAdBlockLists lists;
    orbelletest::FakeWebsiteData websiteData;
    orbelletest::FakeIdleInhibitor inhibitor;
    orbelletest::FakeSettingsView view;
    SettingsController controller;
};

TEST_F(SettingsControllerTest, FieldRefusesChangesInsideTheSchemePrefix) {
    struct Case {
        const char* text;
        size_t location;
        size_t length;
        const char* replacement;
        bool allowed;
    };
    const Case cases[] = {
        {"http://example.com/", 0, 19, "", false},  // select all, delete
        {"http://example.com/", 0, 19, "x", false}, // select all, type
        {"http://example.com/", 0, 0, "x", false},
        {"http://example.com/", 4, 1, "", false},   // the colon
        {"http://example.com/", 6, 1, "", false},   // the second slash
        {"http://example.com/", 6, 0, "x", false},
        {"http://example.com/", 7, 0, "x", true},   // right after the scheme
        {"http://example.com/", 7, 12, "", true},
        {"http://example.com/", 19, 0, "a", true},
        {"https://orbelle.org/app/", 7, 0, "x", false},
        {"https://orbelle.org/app/", 7, 1, "", false},
        {"https://orbelle.org/app/", 8, 0, "x", true},
        {"https://orbelle.org/app/", 0, 24, "", false},
        {"http://", 7, 0, "e", true},
    };
    for (const Case& c : cases) {
        view.homepage = c.text;
        // view.homepage is the field text the controller reads.
        EXPECT_EQ(controller.shouldChangeHomepage(c.location, c.length, c.replacement), c.allowed)
            << c.text << " at " << c.location << " length " << c.length;
    }
}

TEST_F(SettingsControllerTest, EditingEndStoresTheTrimmedStartPage) {
    struct Case {
        const char* text;
        const char* stored; // nullptr: nothing written
    };
    const Case cases[] = {
        {"", nullptr},
        {" \t\r\n ", nullptr},
        {"http://", "http://"},
        {"https://orbelle.org/app/index.html?v=p1", ""},
        {"https://orbelle.org/app/", ""},
        {"  https://example.com/start  \n", "https://example.com/start"},
        {"http://example.com/?q=https", "http://example.com/?q=https"},
    };
    for (const Case& c : cases) {
        // Resetting to "before" for each case tells a skipped write apart from an empty one.
        settings.setText("homepage", "before");
        view.homepage = c.text;
        controller.homepageEditingEnded();
        EXPECT_EQ(settings.text("homepage"), c.stored ? c.stored : "before") << '"' << c.text << '"';
    }
}

// The buttons only fill the field and begin editing. The value is stored when editing ends. The
// default page is stored as empty, and the clear button leaves only the scheme.
TEST_F(SettingsControllerTest, StartPageButtonsFillTheFieldAndStoreWhenEditingEnds) {
    settings.setText("homepage", "");
    controller.setCurrentPage("https://example.com/watch?v=1&next=https://x");
    controller.setCurrentPageAsHomepage();
    // The address stays as it is: no scheme is downgraded.
    EXPECT_EQ(view.homepage, "https://example.com/watch?v=1&next=https://x");
    EXPECT_EQ(view.calls.back(), "begin editing");
    EXPECT_EQ(settings.text("homepage"), "");
    controller.homepageEditingEnded();
    EXPECT_EQ(settings.text("homepage"), "https://example.com/watch?v=1&next=https://x");

    controller.restoreDefaultHomepage();
    EXPECT_EQ(view.homepage, homepageOfType(0));
    controller.homepageEditingEnded();
    EXPECT_EQ(settings.text("homepage"), "");

    controller.homepageClearPressed();
    EXPECT_EQ(view.homepage, "http://");
    view.homepage = " http:// \n";
    // Return with nothing but the scheme, once trimmed, puts back the built-in page and ends
    // editing. A real address is left alone.
    controller.homepageReturnPressed();
    EXPECT_EQ(view.homepage, homepageOfType(0));
    EXPECT_EQ(view.calls.back(), "end editing");

    view.homepage = "http://example.org/";
    controller.homepageReturnPressed();
    EXPECT_EQ(view.homepage, "http://example.org/");
}

// Segments 0, 1 and 2 store 10, 20 and 30 seconds. Any other segment, such as 3 or -1, stores 10.
TEST_F(SettingsControllerTest, IntervalSegmentsAndStoredValues) {
    const std::pair<int, long long> chosen[] = {{0, 10}, {1, 20}, {2, 30}, {3, 10}, {-1, 10}};
    for (auto [segment, seconds] : chosen) {
        // Starting from 99 makes a stored 10 visible as a write.
        settings.setInteger("interval", 99);
        controller.intervalSegmentChosen(segment);
        EXPECT_EQ(settings.integer("interval"), seconds) << "segment " << segment;
    }

    // Only 10, 20 and 30 select a segment when the screen is shown. Other stored values, 15 and 0
    // here, select none and are not rewritten.
    const std::pair<long long, std::optional<int>> shown[] = {
        {10, 0}, {20, 1}, {30, 2}, {15, std::nullopt}, {0, std::nullopt}};
    for (auto [seconds, segment] : shown) {
        settings.setInteger("interval", seconds);
        // Clearing it first means nullopt shows that no segment was chosen on this showing.
        view.segment.reset();
        const std::string before = fileText();
        controller.willAppear();
        EXPECT_EQ(view.segment, segment) << seconds;
        EXPECT_EQ(fileText(), before) << seconds;
    }
}

// Each switch writes its own key, for example FakeUserAgent writes "fakeuseragent", and then acts.
// Autolock on releases the inhibitor and off takes it. Autoconnect, playbar and gai log no events.
TEST_F(SettingsControllerTest, SwitchesWriteTheirKeyThenActInOrder) {
    struct Case {
        SettingsSwitch which;
        bool on;
        const char* key;
        Events expected;
    };
    const Case cases[] = {
        {SettingsSwitch::Adblock, true, "adblocker", {"loadAll adblocker=true", "post reloadAdblocker"}},
        {SettingsSwitch::Adblock, false, "adblocker", {"unloadAll adblocker=false", "post reloadAdblocker"}},
        {SettingsSwitch::Autolock, true, "autolock", {"uninhibit"}},
        {SettingsSwitch::Autolock, false, "autolock", {"inhibit"}},
        {SettingsSwitch::Autoconnect, true, "autoconnect", {}},
        {SettingsSwitch::Playbar, false, "playbar", {}},
        {SettingsSwitch::Gai, false, "gai", {}},
        {SettingsSwitch::FakeUserAgent, true, "fakeuseragent", {"clear all"}},
    };
    for (const Case& c : cases) {
        events.clear();
        // Storing the opposite first proves that the switch did the write.
        settings.setBool(c.key, !c.on);
        controller.switchChanged(c.which, c.on);
        EXPECT_EQ(settings.boolValue(c.key), c.on) << c.key;
        EXPECT_EQ(events, c.expected) << c.key << (c.on ? " on" : " off");
    }
    // The website reloads once the data is gone, also when clearing failed.
    for (std::optional<std::string> error : {std::optional<std::string>(), std::optional<std::string>("disk")}) {
        events.clear();
        controller.switchChanged(SettingsSwitch::FakeUserAgent, false);
        EXPECT_EQ(events, (Events{"clear all"}));
        websiteData.finish(error);
        EXPECT_EQ(events, (Events{"clear all", "post reloadWebsite"}));
    }

    // The gai switch also turns analytics collection on and off.
    analytics.setCollectionEnabled(false);
    controller.switchChanged(SettingsSwitch::Gai, true);
    EXPECT_TRUE(analytics.collectionEnabled());
    controller.switchChanged(SettingsSwitch::Gai, false);
    EXPECT_FALSE(analytics.collectionEnabled());
}

// Showing the screen pushes each stored value to the view in this fixed order. The update time
// gets a "Version: " prefix, and interval 20 shows as segment 1. Nothing is logged, written,
// alerted or queued.
TEST_F(SettingsControllerTest, LoadingShowsStoredValuesAndChangesNothing) {
    settings.setText("homepage", "http://example.com/");
    settings.setBool("gai", true);
    settings.setBool("autolock", false);
    settings.setBool("autoconnect", true);
    settings.setBool("adblocker", true);
    settings.setBool("playbar", false);
    settings.setBool("fakeuseragent", true);
    settings.setText("adblocker_update", "5/17/23, 6:51 PM");
    settings.setInteger("interval", 20);
    settings.setText("syncFolder", "/srv/sync");
    const std::string before = fileText();
    analytics.setCollectionEnabled(true);

    controller.willAppear();

    EXPECT_EQ(view.calls, (std::vector<std::string>{"homepage http://example.com/", "switch gai on",
                                                    "switch autolock off", "switch autoconnect on",
                                                    "switch adblock on", "switch playbar off", "switch fakeUA on",
                                                    "version Version: 5/17/23, 6:51 PM", "segment 1",
                                                    "sync folder /srv/sync"}));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(fileText(), before);
    EXPECT_EQ(alerts.count(), 0u);
    EXPECT_EQ(queue.pendingJobs(), 0u);

    // An empty start page shows the built-in one; no update time leaves the label.
    settings.setText("homepage", "");
    settings.setText("adblocker_update", "");
    view.calls.clear();
    controller.willAppear();
    EXPECT_EQ(view.homepage, homepageOfType(0));
    EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(), "version Version: "), 0);
    EXPECT_EQ(view.version, "Version: 5/17/23, 6:51 PM");
}

// With the blocker off, only an alert appears: no checkForUpdates call, and the update button,
// slot 0 of view.busy, is not marked busy.
TEST_F(SettingsControllerTest, UpdateWithAdBlockingOffFetchesNothing) {
    settings.setBool("adblocker", false);
    controller.updateAdblocker();
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.top().title, "Ad-Blocker update");
    EXPECT_EQ(alerts.top().message,
              "The Ad-Blocker is currently disabled. To update the Ad-Blocker you have to enable it first.");
    EXPECT_EQ(alerts.top().buttons, (std::vector<std::string>{"OK"}));
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(view.busy[0]);
}

// Each result turns into its own alert message, once the update has shown its busy title and
// ignored a second press.
TEST_F(SettingsControllerTest, UpdateShowsProgressThenTheResult) {
    struct Case {
        AdBlockLists::UpdateResult result;
        const char* message;
    };
    const Case cases[] = {
        {AdBlockLists::UpdateResult::Updated, "Ad-Blocker updated successfully."},
        {AdBlockLists::UpdateResult::Unchanged, "No update available! You already have the newest Ad-Blocker."},
        {AdBlockLists::UpdateResult::Failed, "Ad-Blocker update failed. Please try again later."},
    };
    settings.setBool("adblocker", true);
    int round = 0;
    for (const Case& c : cases) {
        events.clear();
        controller.updateAdblocker();
        EXPECT_EQ(events, (Events{"checkForUpdates"}));
        EXPECT_EQ(view.busy[0], "Updating Ad-Blocker. Please wait...");
        EXPECT_TRUE(controller.busy(SettingsButton::UpdateAdblocker));
        // A second press while it runs fetches nothing more.
        controller.updateAdblocker();
        EXPECT_EQ(events.size(), 1u);

        // A new stamp each round makes the version label have to be reread from settings after
        // every update.
        const std::string stamp = "stamp " + std::to_string(++round);
        // The lists report from their own thread; the screen follows on the main queue.
        std::thread worker([&] {
            lists.progress(0.5);
            settings.setText("adblocker_update", stamp);
            lists.done(c.result);
        });
        worker.join();
        // The worker's 0.5 has not reached the view yet, because the controller only posted it to
        // the queue.
        EXPECT_EQ(view.progress, 0.0);
        EXPECT_EQ(alerts.count(), 0u);
        // Running the queued jobs applies the progress and completion on this thread.
        queue.runPending();

        EXPECT_FALSE(view.busy[0]);
        EXPECT_FALSE(view.progress);
        EXPECT_FALSE(controller.busy(SettingsButton::UpdateAdblocker));
        EXPECT_EQ(view.version, "Version: " + stamp);
        ASSERT_EQ(alerts.count(), 1u);
        EXPECT_EQ(alerts.top().title, "Ad-Blocker update");
        EXPECT_EQ(alerts.top().message, c.message);
        // Answering removes the alert, so the next round starts with a count of zero.
        alerts.answerTop(0);
    }
}

// Progress from another thread reaches the view only when the queue runs, here 0.25.
TEST_F(SettingsControllerTest, ProgressIsPostedToTheMainQueue) {
    settings.setBool("adblocker", true);
    controller.updateAdblocker();
    std::thread worker([&] { lists.progress(0.25); });
    worker.join();
    EXPECT_EQ(view.progress, 0.0);
    queue.runPending();
    EXPECT_EQ(view.progress, 0.25);
}

TEST_F(SettingsControllerTest, ClearingCacheAndCookiesReportsTheOutcome) {
    struct Case {
        // A pointer to a member function lets both buttons run through the same loop.
        void (SettingsController::*press)();
        SettingsButton button;
        const char* kind;
        const char* busyTitle;
        const char* title;
        const char* success;
    };
    const Case cases[] = {
        {&SettingsController::clearCache, SettingsButton::ClearCache, "clear cache", "Clearing cache. Please wait...",
         "Clear cache", "Cache cleared successfully."},
        {&SettingsController::deleteCookies, SettingsButton::DeleteCookies, "clear cookies",
         "Deleting Cookies and Data. Please wait...", "Delete cookies and data", "Cookies and Data deleted successfully."},
    };
    for (const Case& c : cases) {
        for (bool fails : {false, true}) {
            events.clear();
            (controller.*c.press)();
            (controller.*c.press)(); // busy: ignored
            EXPECT_EQ(events, (Events{c.kind}));
            EXPECT_EQ(view.busy[static_cast<size_t>(c.button)], c.busyTitle);
            EXPECT_EQ(alerts.count(), 0u);
            // Completion reaches the view and alerts here without running the queue. Any error
            // text gives the shared failure message.
            websiteData.finish(fails ? std::optional<std::string>("denied") : std::nullopt);
            EXPECT_FALSE(view.busy[static_cast<size_t>(c.button)]);
            ASSERT_EQ(alerts.count(), 1u);
            EXPECT_EQ(alerts.top().title, c.title);
            EXPECT_EQ(alerts.top().message, fails ? "Clearing failed. Please try again later." : c.success);
            EXPECT_EQ(alerts.top().buttons, (std::vector<std::string>{"OK"}));
            alerts.answerTop(0);
        }
    }
}

// The chosen folder is stored under "syncFolder" and shown on the view straight away.
TEST_F(SettingsControllerTest, SyncFolderIsStoredAndShown) {
    controller.syncFolderChosen("/home/user/Sync");
    EXPECT_EQ(settings.text("syncFolder"), "/home/user/Sync");
    EXPECT_EQ(view.syncFolder, "/home/user/Sync");
}

} // namespace
