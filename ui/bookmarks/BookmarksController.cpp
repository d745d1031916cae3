/*
 * Drives the bookmarks screen. The list lives in bookmarks_: it is reloaded from the store each
 * time the screen appears, written back in full after every change, and the view's rows are
 * rebuilt from it. Adding a bookmark and choosing backup or restore go through the alert
 * presenter, whose answers reach the controller through weak pointers. Backup encodes the list and
 * hands it to the backup location. Restore decodes what it reads and replaces the list only when
 * decoding succeeds. The activity overlay is shown while either runs and is hidden on every
 * outcome.
 */
#include "ui/bookmarks/BookmarksController.h"

#include "sdk/cpp/base/MainThreadCheck.h"

#include "app/base/AppLog.h"
#include "app/base/BrowserScreen.h"
#include "app/base/Localization.h"
#include "app/base/Navigator.h"
#include "bookmarks/BackupLocation.h"
#include "ui/base/ActivityOverlay.h"
#include "ui/base/AlertPresenter.h"

namespace orbelle::ui {
namespace {
constexpr char kLogTag[] = "bookmarks";

constexpr char kSyncTitle[] = "Sync your bookmarks";
constexpr const char* kSyncParagraphs[] = {
    "Synchronize and transfer your bookmarks between different Orbelle apps and different iOS devices by using "
    "backup and restore with the same iCloud account.",
    "Note: If you plan to reset your device, please create a backup of your bookmarks beforehand. You can restore "
    "the backup later after resetting your device.",
    "WARNING: A restore will replace and override your current bookmarks with those stored in your iCloud account! "
    "All local changes are discarded and can not be reverted!",
};
constexpr char kSetUpTitle[] = "Set up iCloud Drive";
constexpr char kSetUpMessage[] =
    "Please open the Settings app, tap [your name], select iCloud and then enable iCloud Drive for Orbelle.";
constexpr char kBackupTitle[] = "Backup";
constexpr char kBackupDone[] =
    "The backup of your bookmarks to iCloud is processed by the operating system in the background. It can take "
    "some time depending on your internet connection. Please wait at least 5 minutes before restoring the backup "
    "elsewhere.";
constexpr char kBackupFailed[] = "Backup to iCloud failed. Please try again later.";
constexpr char kRestoreTitle[] = "Restore";
constexpr char kRestoreFailed[] = "Restore from iCloud failed. Please try again later or no Backup was found.";

// The length of a Unicode white-space or line-break character at `at`, or 0.
std::size_t spaceAt(const std::string& text, std::size_t at) {
    // Reads past the end as 0, which matches no lead or continuation byte tested below, so a
    // sequence cut off by the string's end yields 0.
    const auto byte = [&](std::size_t index) {
        return index < text.size() ? static_cast<unsigned char>(text[index]) : 0u;
    };
    const unsigned lead = byte(at);
    // Plain space and the five ASCII controls from tab to carriage return take one byte.
    if (lead == ' ' || (lead >= '\t' && lead <= '\r'))
        return 1;
    // Multi-byte characters are matched byte by byte against their full UTF-8 sequence; a lead
    // byte alone never counts.
    if (lead == 0xC2 && (byte(at + 1) == 0x85 || byte(at + 1) == 0xA0))
        return 2;
    if (lead == 0xE1 && byte(at + 1) == 0x9A && byte(at + 2) == 0x80)
        return 3;
    if (lead == 0xE2 && byte(at + 1) == 0x80) {
        const unsigned last = byte(at + 2);
        if ((last >= 0x80 && last <= 0x8A) || last == 0xA8 || last == 0xA9 || last == 0xAF)
            return 3;
    }
    if (lead == 0xE2 && byte(at + 1) == 0x81 && byte(at + 2) == 0x9F)
        return 3;
    if (lead == 0xE3 && byte(at + 1) == 0x80 && byte(at + 2) == 0x80)
        return 3;
    return 0;
}

// Leading white space is skipped one whole character at a time. For example, "  ab c " gives begin
// 2 and end 6, so the result is "ab c". Text that is all white space gives begin == size and an
// empty result.
std::string trimmed(const std::string& text) {
    std::size_t begin = 0;
    while (std::size_t length = spaceAt(text, begin))
        begin += length;
    // Scan forward, remembering where the last non-space run ended.
    std::size_t end = begin;
    for (std::size_t at = begin; at < text.size();) {
        if (std::size_t length = spaceAt(text, at)) {
            at += length;
        } else {
            // A non-space character is stepped over together with its UTF-8 continuation bytes
            // (10xxxxxx), so end always lands after a whole character and never splits one.
            ++at;
            while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
                ++at;
            end = at;
        }
    }
    return text.substr(begin, end - begin);
}
} // namespace

std::shared_ptr<BookmarksController> BookmarksController::create(BookmarksMode mode, BookmarksView& view,
                                                                 Parts parts) {
    // Built with new because the constructor is private; the controller must be owned by a
    // shared_ptr so that weak_from_this() in the alert, backup and restore continuations has an
    // owner.
    return std::shared_ptr<BookmarksController>(new BookmarksController(mode, view, std::move(parts)));
}

BookmarksController::BookmarksController(BookmarksMode mode, BookmarksView& view, Parts parts)
    : mode_(mode), view_(view), parts_(std::move(parts)), store_(parts_.documentsFolder) {}

BookmarksBar BookmarksController::barFor(BookmarksMode mode) {
    using B = BookmarksButton;
    switch (mode) {
    case BookmarksMode::Popover:
        return {{B::Add}, {B::Edit, B::Sync}};
    case BookmarksMode::Modal:
        return {{B::Close}, {B::Edit, B::Add, B::Sync}};
    case BookmarksMode::UnderMenu:
        return {{}, {B::Edit, B::Add, B::Sync}};
    }
    // Reached only by a value outside the three modes; it gives an empty bar.
    return {};
}

void BookmarksController::viewDidLoad() {
    TIDELINK_MAIN_THREAD_ONLY();
    view_.setBar(barFor(mode_));
}

void BookmarksController::viewWillAppear() {
    TIDELINK_MAIN_THREAD_ONLY();
    // Rereads the file on every appearance, so the store's copy always replaces what is held in
    // memory.
    bookmarks_ = store_.load().bookmarks;
    reload();
}

void BookmarksController::reload() {
    std::vector<BookmarkRow> rows;
    rows.reserve(bookmarks_.size());
    // Missing titles or addresses show as empty strings; the rows keep the same indices as
    // bookmarks_, which select, remove and move rely on.
    for (const auto& bookmark : bookmarks_)
        rows.push_back({bookmark.title.value_or(""), bookmark.url.value_or("")});
    view_.showRows(rows);
}

void BookmarksController::save() { store_.save(bookmarks_); }

void BookmarksController::add() {
    TIDELINK_MAIN_THREAD_ONLY();
    app::BrowserScreen* browser = parts_.browser ? parts_.browser() : nullptr;
    Alert alert;
    alert.tag = kAddAlertTag;
    alert.title = "Add Bookmark";
    alert.message = browser ? browser->addressText() : std::string();
    // Button 1 is "Save": the callback ignores every other answer, including Cancel.
    alert.buttons = {"Cancel", "Save"};
    alert.textField = browser ? browser->pageTitle() : std::string();
    // Held weakly: if the screen is gone before the alert is answered, the answer is dropped.
    std::weak_ptr<BookmarksController> weak = weak_from_this();
    parts_.alerts.present(std::move(alert), [weak](const AlertAnswer& answer) {
        if (answer.button != 1)
            return;
        if (auto self = weak.lock())
            self->saveAdded(answer.text);
    });
}

void BookmarksController::saveAdded(const std::string& fieldText) {
    app::BrowserScreen* browser = parts_.browser ? parts_.browser() : nullptr;
    std::string title = trimmed(fieldText);
    // An empty or all-white-space field falls back to the page's title, which may itself be empty.
    if (title.empty() && browser)
        title = browser->pageTitle();
    // The address as the field holds it now, which may be empty.
    std::string address = browser ? browser->addressText() : std::string();
    // Appended at the end, then saved before the rows are rebuilt so that the file and the view
    // agree.
    bookmarks_.push_back({std::move(title), std::move(address)});
    save();
    reload();
}

void BookmarksController::cancel() {
    TIDELINK_MAIN_THREAD_ONLY();
    view_.dismiss(true);
}

void BookmarksController::toggleMenu() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (app::Navigator* navigator = parts_.navigator ? parts_.navigator() : nullptr)
        navigator->toggleMenu();
}

void BookmarksController::select(std::size_t index) {
    TIDELINK_MAIN_THREAD_ONLY();
    if (index >= bookmarks_.size())
        return;
    app::BrowserScreen* browser = parts_.browser ? parts_.browser() : nullptr;
    if (!browser) {
        APPLOGW("no browser screen to open a bookmark in");
        return;
    }
    browser->setAddressText(bookmarks_[index].url.value_or(""));
    browser->go();
    // Modal and popover screens close after opening a bookmark; under the side menu, the browser
    // page is brought forward and the menu is closed without animation instead.
    if (mode_ != BookmarksMode::UnderMenu) {
        view_.dismiss(true);
    } else if (app::Navigator* navigator = parts_.navigator ? parts_.navigator() : nullptr) {
        navigator->show(app::Page::Browser);
        navigator->closeMenu(false);
    }
}

void BookmarksController::remove(std::size_t index) {
    TIDELINK_MAIN_THREAD_ONLY();
    if (index >= bookmarks_.size())
        return;
    // Removes only the one row, with its fade, rather than reloading; the list and the rows shift
    // in the same way, so their indices stay aligned.
    bookmarks_.erase(bookmarks_.begin() + static_cast<std::ptrdiff_t>(index));
    save();
    view_.removeRow(index);
}

void BookmarksController::move(std::size_t from, std::size_t to) {
    TIDELINK_MAIN_THREAD_ONLY();
    if (from >= bookmarks_.size() || to >= bookmarks_.size())
        return;
    // The moved item lands at index to in the final list. For example, [A,B,C,D] with move(0,2)
    // erases A to give [B,C,D], then inserts it at 2 to give [B,C,A,D].
    bookmarks::Bookmark moved = std::move(bookmarks_[from]);
    bookmarks_.erase(bookmarks_.begin() + static_cast<std::ptrdiff_t>(from));
    bookmarks_.insert(bookmarks_.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
    save();
    reload();
}

void BookmarksController::backupAndRestore() {
    TIDELINK_MAIN_THREAD_ONLY();
    Alert alert;
    alert.tag = kSyncAlertTag;
    alert.title = app::tr(kSyncTitle);
    for (const char* paragraph : kSyncParagraphs)
        alert.message += (alert.message.empty() ? "" : "\n\n") + app::tr(paragraph);
    // Button indices 0, 1 and 2 are what kBackupButton and kRestoreButton compare against in the
    // callback.
    alert.buttons = {app::tr("Cancel"), "Backup", "Restore"};
    std::weak_ptr<BookmarksController> weak = weak_from_this();
    parts_.alerts.present(std::move(alert), [weak](const AlertAnswer& answer) {
        auto self = weak.lock();
        if (!self)
            return;
        if (answer.button == kBackupButton)
            self->backupBookmarks();
        else if (answer.button == kRestoreButton)
            self->restoreBookmarks();
    });
}

void BookmarksController::showSyncFolderAlert() {
    parts_.alerts.present(plainAlert(app::tr(kSetUpTitle), app::tr(kSetUpMessage)), nullptr);
}

void BookmarksController::showResult(const char* title, const char* message) {
    parts_.alerts.present(plainAlert(app::tr(title), app::tr(message)), nullptr);
}

void BookmarksController::backupBookmarks() {
    TIDELINK_MAIN_THREAD_ONLY();
    // Without an available location, nothing is encoded or written; the user is told how to set it
    // up.
    if (!parts_.location.available()) {
        showSyncFolderAlert();
        return;
    }
    ActivityOverlay* overlay = &parts_.overlay;
    overlay->show();
    // The list as it is now, taken before the copy leaves the main thread.
    std::string bytes = bookmarks::Bookmark::encodeList(bookmarks_);
    std::weak_ptr<BookmarksController> weak = weak_from_this();
    // The overlay is captured as a raw pointer because Parts says it outlives every screen. It is
    // hidden before the lock, so it is hidden even when the controller is gone.
    parts_.location.write(std::move(bytes), [weak, overlay](bookmarks::BackupLocation::WriteOutcome outcome) {
        overlay->hide();
        auto self = weak.lock();
        if (!self)
            return;
        switch (outcome) {
        case bookmarks::BackupLocation::WriteOutcome::Written:
            self->showResult(kBackupTitle, kBackupDone);
            break;
        case bookmarks::BackupLocation::WriteOutcome::NoContainer:
            self->showSyncFolderAlert();
            break;
        case bookmarks::BackupLocation::WriteOutcome::Failed:
            self->showResult(kBackupTitle, kBackupFailed);
            break;
        }
    });
}

void BookmarksController::restoreBookmarks() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (!parts_.location.available()) {
        showSyncFolderAlert();
        return;
    }
    ActivityOverlay* overlay = &parts_.overlay;
    overlay->show();
    std::weak_ptr<BookmarksController> weak = weak_from_this();
    // Every path through this callback hides the overlay, whether or not the controller still
    // exists.
    parts_.location.read([weak, overlay](bookmarks::BackupLocation::ReadResult result) {
        auto self = weak.lock();
        if (!self) {
            overlay->hide();
            return;
        }
        using Outcome = bookmarks::BackupLocation::ReadResult::Outcome;
        switch (result.outcome) {
        case Outcome::NoContainer:
            overlay->hide();
            self->showSyncFolderAlert();
            return;
        case Outcome::Missing:
        // A missing backup and a failed read show the same message.
        case Outcome::Failed:
            overlay->hide();
            self->showResult(kRestoreTitle, kRestoreFailed);
            return;
        case Outcome::Read:
            break;
        }
        auto decoded = bookmarks::Bookmark::decodeList(result.bytes);
        // On a decode failure, the current list and its file stay untouched.
        if (!decoded.ok()) {
            APPLOGW("the backup does not decode (%s): nothing restored", decoded.error.c_str());
            overlay->hide();
            self->showResult(kRestoreTitle, kRestoreFailed);
            return;
        }
        // Success replaces the whole list, persists it and redraws the rows; no alert is shown.
        self->bookmarks_ = std::move(decoded.bookmarks);
        self->save();
        self->reload();
        overlay->hide();
    });
}

} // namespace orbelle::ui
