// The bookmarks screen's controller on a fake view, browser, navigator and
// backup location, with the real bookmark file in a temporary folder.

#include "bookmarks/BackupLocation.h"
#include "bookmarks/BookmarkStore.h"
#include "bookmarks/KeyedArchive.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeBrowserScreen.h"
#include "support/FakeNavigator.h"
#include "support/ManualMainQueue.h"
#include "support/TempFolder.h"
#include "ui/base/ActivityOverlay.h"
#include "ui/bookmarks/BookmarksController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using orbelle::bookmarks::BackupLocation;
using orbelle::bookmarks::Bookmark;
using orbelle::bookmarks::BookmarkStore;
using orbelle::bookmarks::KeyedArchive;
// Used to describe the single field of a foreign archive class in the Restore cases.
constexpr auto Text = KeyedArchive::FieldKind::Text;
using orbelle::ui::BookmarkRow;
using orbelle::ui::BookmarksBar;
using orbelle::ui::BookmarksButton;
using orbelle::ui::BookmarksController;
using orbelle::ui::BookmarksMode;

// Records what the controller shows. showRows replaces the rows and counts reloads, removeRow
// deletes one row in place, and dismiss records its animated flag.
class FakeView : public orbelle::ui::BookmarksView {
public:
    void setBar(const BookmarksBar& value) override { bar = value; }
    void showRows(const std::vector<BookmarkRow>& value) override {
        rows = value;
        ++reloads;
    }
    void removeRow(std::size_t index) override { rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index)); }
    void dismiss(bool animated) override { dismissals.push_back(animated); }

    BookmarksBar bar;
    std::vector<BookmarkRow> rows;
    int reloads = 0;
    std::vector<bool> dismissals;
};

// shown tracks the current state, while shows counts every show call, so a test can tell that the
// overlay appeared even after it was hidden again.
class FakeOverlay : public orbelle::ui::ActivityOverlay {
public:
    void show() override {
        shown = true;
        ++shows;
    }
    void hide() override { shown = false; }
    bool shown = false;
    int shows = 0;
};

// A folder in memory whose answers come back through the main queue.
class FakeLocation : public BackupLocation {
public:
    explicit FakeLocation(orbelletest::ManualMainQueue& queue) : queue_(queue) {}
    // The identity flag stands for whether a folder is set at all.
    bool available() const override { return identity; }
    // A missing container is reported before an unwritable one. For example, container true and
    // writable false gives Failed and leaves copy as it was. Only Written stores the bytes. The
    // answer is always posted to the queue, so it arrives only when the test runs it.
    void write(std::string bytes, std::function<void(WriteOutcome)> done) override {
        WriteOutcome outcome = !container ? WriteOutcome::NoContainer : writable ? WriteOutcome::Written
                                                                                 : WriteOutcome::Failed;
        if (outcome == WriteOutcome::Written)
            copy = std::move(bytes);
        queue_.post([done, outcome] { done(outcome); });
    }
    // The result is captured by value, so changing copy after the call does not alter an answer
    // that is already queued.
    void read(std::function<void(ReadResult)> done) override {
        ReadResult result;
        if (!container)
            result.outcome = ReadResult::Outcome::NoContainer;
        else if (!copy)
            result.outcome = ReadResult::Outcome::Missing;
        else
            result = {ReadResult::Outcome::Read, *copy, {}};
        queue_.post([done, result] { done(result); });
    }

    // Puts the location back in its constructed state: folder set and reachable, writable, and no
    // stored copy.
    void reset() {
        identity = container = writable = true;
        copy.reset();
    }

    bool identity = true;
    bool container = true;
    bool writable = true;
    std::optional<std::string> copy;

private:
    orbelletest::ManualMainQueue& queue_;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class BookmarksControllerTest : public ::testing::Test {
protected:
    // The navigator starts on the bookmarks page, so select tests can see whether the controller
    // brought the browser to the top.
    BookmarksControllerTest() { navigator.topPage = orbelle::app::Page::Bookmarks; }

    // The browser and navigator are passed as getters to the fixture's fakes. viewDidLoad and
    // viewWillAppear run as they would for a screen being shown, which loads the file and sets the
    // bar.
    std::shared_ptr<BookmarksController> make(BookmarksMode mode) {
        auto controller = BookmarksController::create(
            mode, view,
            {folder.path(), alerts, overlay, location, [this] { return &browser; }, [this] { return &navigator; }});
        controller->viewDidLoad();
        controller->viewWillAppear();
        return controller;
    }
    // Writes through a separate store on the same folder, as another part of the app would. A
    // failed save ends the test.
    void seed(const std::vector<Bookmark>& list) { ASSERT_TRUE(BookmarkStore(folder.path()).save(list)); }
    std::string file() const { return folder.file("bookmarks.db"); }
    // Reloads through a fresh store, so the check is on the file, not on the controller's memory.
    std::vector<Bookmark> onDisk() const { return BookmarkStore(folder.path()).load().bookmarks; }
    // The alert on top, answered with `button` once checked.
    orbelle::ui::Alert top() const { return alerts.top(); }

    orbelletest::TempFolder folder;
    orbelletest::ManualMainQueue queue;
    orbelletest::FakeAlertPresenter alerts;
    FakeView view;
    orbelletest::FakeBrowserScreen browser;
    orbelletest::FakeNavigator navigator;
    FakeOverlay overlay;
    FakeLocation location{queue};
    // The third bookmark has no title and is shown as a row with an empty title.
    const std::vector<Bookmark> three = {{"One", "https://one.example/"},
                                         {"Two", "https://two.example/"},
                                         {std::nullopt, "https://three.example/"}};
};

// Each bar is a left group and a right group. UnderMenu has nothing on the left, and Modal puts
// Close there.
TEST_F(BookmarksControllerTest, BarButtonsPerMode) {
    using B = BookmarksButton;
    const struct {
        BookmarksMode mode;
        BookmarksBar bar;
    } cases[] = {
        {BookmarksMode::Popover, {{B::Add}, {B::Edit, B::Sync}}},
        {BookmarksMode::Modal, {{B::Close}, {B::Edit, B::Add, B::Sync}}},
        {BookmarksMode::UnderMenu, {{}, {B::Edit, B::Add, B::Sync}}},
    };
    for (const auto& testCase : cases) {
        make(testCase.mode);
        EXPECT_EQ(view.bar, testCase.bar);
    }
}

// Replacing the file and calling viewWillAppear again must show the new, empty list, so nothing is
// kept between appearances.
TEST_F(BookmarksControllerTest, EveryShowReadsTheFileAgain) {
    seed(three);
    auto controller = make(BookmarksMode::UnderMenu);
    EXPECT_EQ(view.rows, (std::vector<BookmarkRow>{{"One", "https://one.example/"},
                                                   {"Two", "https://two.example/"},
                                                   {"", "https://three.example/"}}));
    seed({});
    controller->viewWillAppear();
    EXPECT_TRUE(view.rows.empty());
}

// Each case gives the text typed into the field, the page title and address at save time, and the
// button: 1 is Save, 0 is Cancel. The alert shows the address and title as they were when add()
// was called. The saved bookmark takes the trimmed field, or the untrimmed page title when the
// field is blank, and the address read when Save is pressed.
TEST_F(BookmarksControllerTest, AddingTakesTheFieldOrThePageTitleAndTheAddressAtSaveTime) {
    const struct {
        const char* name;
        std::string field;
        std::string pageTitle;
        std::string addressAtSave;
        int button;
        std::vector<Bookmark> expected;
    } cases[] = {
        {"typed title, trimmed", " \n My page\t ", "Page", "https://a.example/", 1, {{"My page", "https://a.example/"}}},
        {"blank title: the page title, untrimmed", " \u00a0\n ", "  Page  ", "https://a.example/", 1,
         {{"  Page  ", "https://a.example/"}}},
        {"Unicode blanks around", "\u3000Titel\u2028\u00a0", "Page", "https://a.example/", 1,
         {{"Titel", "https://a.example/"}}},
        {"empty address", "Title", "Page", "", 1, {{"Title", ""}}},
        {"address changed while the alert was open", "T", "P", "https://later.example/", 1,
         {{"T", "https://later.example/"}}},
        {"cancel", "Title", "Page", "https://a.example/", 0, {}},
    };
    for (const auto& testCase : cases) {
        seed({});
        auto controller = make(BookmarksMode::Popover);
        browser.address = "https://a.example/";
        browser.title = "Page title";
        controller->add();
        const auto alert = top();
        EXPECT_EQ(alert.tag, 101);
        EXPECT_EQ(alert.title, "Add Bookmark");
        EXPECT_EQ(alert.message, "https://a.example/");
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Cancel", "Save"}));
        EXPECT_EQ(alert.textField, std::optional<std::string>("Page title"));
        browser.title = testCase.pageTitle;
        browser.address = testCase.addressAtSave;
        // Answering is what runs the controller's save, so the browser values changed just above
        // are the ones it reads.
        alerts.answer(testCase.button, testCase.field);
        EXPECT_EQ(controller->bookmarks(), testCase.expected) << testCase.name;
        EXPECT_EQ(onDisk(), testCase.expected) << testCase.name;
    }
}

// For Modal and Popover the URL opens and the screen dismisses itself with animation, leaving the
// navigator as it was. For UnderMenu there is no dismissal; the navigator brings the browser to
// the top and records one close with false.
TEST_F(BookmarksControllerTest, OpeningDismissesAModalScreenOrPutsTheBrowserOnTop) {
    seed(three);
    for (BookmarksMode mode : {BookmarksMode::Modal, BookmarksMode::Popover}) {
        view.dismissals.clear();
        make(mode)->select(1);
        EXPECT_EQ(browser.opened.back(), "https://two.example/");
        EXPECT_EQ(view.dismissals, std::vector<bool>{true});
        EXPECT_EQ(navigator.top(), orbelle::app::Page::Bookmarks);
    }
    view.dismissals.clear();
    make(BookmarksMode::UnderMenu)->select(0);
    EXPECT_EQ(browser.opened.back(), "https://one.example/");
    EXPECT_TRUE(view.dismissals.empty());
    EXPECT_EQ(navigator.top(), orbelle::app::Page::Browser);
    EXPECT_EQ(navigator.closes, std::vector<bool>{false});
}

// move(0, 2) sends row 0 to the end: Two, Three, One. The file is deleted so that move(1, 1) can
// show it is written again. The two removals of row 0 take out Two and then Three. The last
// removal leaves a file holding the encoded empty list rather than no file.
TEST_F(BookmarksControllerTest, DeletingAndMovingSaveEachTime) {
    seed(three);
    auto controller = make(BookmarksMode::UnderMenu);
    controller->move(0, 2);
    EXPECT_EQ(onDisk(), (std::vector<Bookmark>{three[1], three[2], three[0]}));
    // Onto its own row: the order stays and the file is written anyway.
    std::filesystem::remove(file());
    controller->move(1, 1);
    EXPECT_EQ(onDisk(), (std::vector<Bookmark>{three[1], three[2], three[0]}));
    controller->remove(0);
    controller->remove(0);
    EXPECT_EQ(view.rows, (std::vector<BookmarkRow>{{"One", "https://one.example/"}}));
    controller->remove(0);
    EXPECT_TRUE(view.rows.empty());
    EXPECT_EQ(readFile(file()), Bookmark::encodeList({}));
}

// The sync alert offers Backup and Restore; their indexes are the controller's kBackupButton and
// kRestoreButton.
TEST_F(BookmarksControllerTest, SyncAlertTexts) {
    auto controller = make(BookmarksMode::UnderMenu);
    controller->backupAndRestore();
    const auto alert = top();
    EXPECT_EQ(alert.tag, 103);
    EXPECT_EQ(alert.title, "Sync your bookmarks");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Cancel", "Backup", "Restore"}));
    EXPECT_EQ(alert.message,
              "Synchronize and transfer your bookmarks between different Orbelle apps and different computers by "
              "using backup and restore with the same sync folder.\n\n"
              "Note: If you plan to reinstall your computer, please create a backup of your bookmarks beforehand. "
              "You can restore the backup later after reinstalling it.\n\n"
              "WARNING: A restore will replace and override your current bookmarks with those stored in your sync "
              "folder! All local changes are discarded and can not be reverted!");
}

// The title and message of the alert a case ends with.
struct Shown {
    std::string title;
    std::string message;
};

// A missing folder and an unreachable one both end with the set-up alert. An unwritable folder
// ends with the failure alert. Only a successful write leaves a copy, and that copy must match the
// file byte for byte.
TEST_F(BookmarksControllerTest, Backup) {
    const Shown setUp{"Choose a sync folder",
                      "Please open the settings of Orbelle and choose a sync folder for your bookmarks."};
    const struct {
        const char* name;
        bool identity;
        bool container;
        bool writable;
        Shown shown;
        bool copied;
    } cases[] = {
        {"no folder set", false, true, true, setUp, false},
        {"not a reachable folder", true, false, true, setUp, false},
        {"unwritable", true, true, false, {"Backup", "Backup to the sync folder failed. Please try again later."},
         false},
        {"written", true, true, true,
         {"Backup", "Your bookmarks were copied to the sync folder. A folder that is shared over the network can take "
                    "some time to show the copy on other computers."},
         true},
    };
    for (const auto& testCase : cases) {
        seed(three);
        auto controller = make(BookmarksMode::UnderMenu);
        // The flags are set after make, and the file is seeded anew on each pass, so no case
        // inherits state from the one before.
        location.reset();
        location.identity = testCase.identity;
        location.container = testCase.container;
        location.writable = testCase.writable;
        // Zeroed on each pass, so the count covers only this case's backup.
        overlay.shows = 0;
        controller->backupAndRestore();
        alerts.answer(BookmarksController::kBackupButton, {});
        // No identity is told at once, before any overlay.
        EXPECT_EQ(overlay.shows, testCase.identity ? 1 : 0) << testCase.name;
        // Delivers the write outcome, which hides the overlay and shows the result alert.
        queue.runPending();
        EXPECT_FALSE(overlay.shown) << testCase.name;
        EXPECT_EQ(top().title, testCase.shown.title) << testCase.name;
        EXPECT_EQ(top().message, testCase.shown.message) << testCase.name;
        EXPECT_EQ(top().buttons, std::vector<std::string>{"OK"}) << testCase.name;
        EXPECT_EQ(location.copy.has_value(), testCase.copied) << testCase.name;
        if (testCase.copied) {
            EXPECT_EQ(*location.copy, readFile(file())) << testCase.name;
        }
        // Presses OK on the result alert before the next case.
        alerts.answer(0, {});
    }
}

// A missing copy, unreadable bytes and an archive of another class all end with the failure alert
// and an unchanged file. Zero bytes restore an empty list, and a valid list replaces the whole
// list; both happen without any alert.
TEST_F(BookmarksControllerTest, Restore) {
    const std::vector<Bookmark> backup = {{"Backed up", "https://backup.example/"}};
    const Shown failed{"Restore", "Restore from the sync folder failed. Please try again later or no Backup was found."};
    const struct {
        const char* name;
        std::optional<std::string> copy;
        std::optional<Shown> shown;
        std::vector<Bookmark> expected;
    } cases[] = {
        {"missing", std::nullopt, failed, three},
        {"garbage", std::string("bplist00 but nothing more"), failed, three},
        {"another class", KeyedArchive::encodeArray({{{"title", std::string("x")}}}, {"Channel", {{"title", Text}}}),
         failed, three},
        {"0 bytes", std::string(), std::nullopt, {}},
        {"whole list replaced", Bookmark::encodeList(backup), std::nullopt, backup},
    };
    for (const auto& testCase : cases) {
        seed(three);
        const std::string before = readFile(file());
        auto controller = make(BookmarksMode::UnderMenu);
        location.reset();
        location.copy = testCase.copy;
        // History sizes are counted from here: one alert for the sync choice, plus a second when a
        // failure is reported.
        const std::size_t alertsBefore = alerts.history().size();
        controller->backupAndRestore();
        alerts.answer(BookmarksController::kRestoreButton, {});
        // The overlay appears as soon as Restore is chosen, before the read answer has arrived.
        EXPECT_TRUE(overlay.shown);
        queue.runPending();
        EXPECT_FALSE(overlay.shown) << testCase.name;
        const auto history = alerts.history();
        if (testCase.shown) {
            ASSERT_EQ(history.size(), alertsBefore + 2) << testCase.name;
            EXPECT_EQ(history.back().title, testCase.shown->title) << testCase.name;
            EXPECT_EQ(history.back().message, testCase.shown->message) << testCase.name;
            EXPECT_EQ(readFile(file()), before) << testCase.name;
            alerts.answer(0, {});
        } else {
            EXPECT_EQ(history.size(), alertsBefore + 1) << testCase.name << ": a restore says nothing";
            EXPECT_EQ(onDisk(), testCase.expected) << testCase.name;
        }
        EXPECT_EQ(controller->bookmarks(), testCase.expected) << testCase.name;
    }
}

// Both a restore and a backup are pending when the controller is dropped. Running the queue
// afterwards only hides the overlay; it shows no alert, and the restore does not replace the file.
TEST_F(BookmarksControllerTest, AGoneScreenOnlyTakesTheOverlayAway) {
    seed(three);
    const std::string before = readFile(file());
    location.copy = Bookmark::encodeList({{"Backed up", "https://backup.example/"}});
    auto controller = make(BookmarksMode::Popover);
    controller->restoreBookmarks();
    controller->backupBookmarks();
    EXPECT_TRUE(overlay.shown);
    controller.reset();
    const std::size_t alertsBefore = alerts.history().size();
    queue.runPending();
    EXPECT_FALSE(overlay.shown);
    EXPECT_EQ(alerts.history().size(), alertsBefore);
    EXPECT_EQ(readFile(file()), before);
}

// Without a folder, restoreBookmarks shows the set-up alert at once and posts nothing to the
// queue.
TEST_F(BookmarksControllerTest, RestoreWithoutAFolderShowsTheSetUpAlertAndNoOverlay) {
    auto controller = make(BookmarksMode::UnderMenu);
    location.identity = false;
    controller->restoreBookmarks();
    EXPECT_EQ(overlay.shows, 0);
    EXPECT_EQ(top().title, "Choose a sync folder");
    EXPECT_EQ(queue.pendingJobs(), 0u);
}

} // namespace
