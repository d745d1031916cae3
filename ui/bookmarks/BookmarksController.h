#pragma once

// The bookmarks screen: the list from the documents folder, adding the
// browser's page, opening, deleting and moving bookmarks, and the backup
// and restore of the list through a backup location. No GTK: a fake view
// drives it in tests. Main thread only; continuations of a backup or
// restore hold the controller weakly, so make it with create().

#include "bookmarks/Bookmark.h"
#include "bookmarks/BookmarkStore.h"
#include "ui/bookmarks/BookmarksView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orbelle::app {
class BrowserScreen;
class Navigator;
} // namespace orbelle::app

namespace orbelle::bookmarks {
class BackupLocation;
}

namespace orbelle::ui {

class ActivityOverlay;
class AlertPresenter;

class BookmarksController : public std::enable_shared_from_this<BookmarksController> {
public:
    static constexpr int kAddAlertTag = 101;
    static constexpr int kSyncAlertTag = 103;
    static constexpr int kBackupButton = 1;
    static constexpr int kRestoreButton = 2;

    // What the screen works with; the alerts, the overlay and the location
    // outlive every screen.
    struct Parts {
        std::string documentsFolder;
        AlertPresenter& alerts;
        ActivityOverlay& overlay;
        bookmarks::BackupLocation& location;
        // The browser screen and the side-menu container, or none (yet).
        std::function<app::BrowserScreen*()> browser;
        std::function<app::Navigator*()> navigator;
    };

    static std::shared_ptr<BookmarksController> create(BookmarksMode mode, BookmarksView& view, Parts parts);

    static BookmarksBar barFor(BookmarksMode mode);

    BookmarksMode mode() const { return mode_; }
    const std::vector<bookmarks::Bookmark>& bookmarks() const { return bookmarks_; }

    // The screen was built: its bar.
    void viewDidLoad();
    // The screen is about to show: the list is read from the file again.
    void viewWillAppear();

    // The bar's buttons.
    void add();
    void cancel();
    void backupAndRestore();
    void toggleMenu();

    // The rows.
    void select(std::size_t index);
    void remove(std::size_t index);
    void move(std::size_t from, std::size_t to);

    // The sync alert's answers.
    void backupBookmarks();
    void restoreBookmarks();

private:
    BookmarksController(BookmarksMode mode, BookmarksView& view, Parts parts);

    void saveAdded(const std::string& fieldText);
    void save();
    void reload();
    void showSyncFolderAlert();
    void showResult(const char* title, const char* message);

    BookmarksMode mode_;
    BookmarksView& view_;
    Parts parts_;
    bookmarks::BookmarkStore store_;
    std::vector<bookmarks::Bookmark> bookmarks_;
};

} // namespace orbelle::ui
