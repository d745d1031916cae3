/*
 * Drives the local-media grid of photos, videos and music. Each source's listing is read on a
 * background task and posted back to the main queue, where it is stored in lists_ and details_ and
 * the view is reloaded. A details service then fills in titles, durations and thumbnails cell by
 * cell. Selecting an item either offers a sheet or casts at once through the cast service. Alerts
 * carry tags, and only their second button triggers an action.
 */
#include "ui/localmedia/LocalMediaController.h"

#include "sdk/cpp/base/MainThreadCheck.h"

#include "app/base/AppLog.h"
#include "app/base/AppSettings.h"
#include "app/base/Localization.h"
#include "localmedia/MediaPreparer.h"
#include "sdk/cpp/base/MainQueue.h"
#include "ui/base/AlertPresenter.h"
#include "ui/base/ClockTime.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace orbelle::ui {

namespace fs = std::filesystem;
using localmedia::MediaSource;
using Notice = app::LocalCast::Notice;

namespace {
constexpr char kLogTag[] = "localmedia";

// Alert tags, read back from the answer to choose the second button's action.
constexpr int kPlaybarTag = 101;
constexpr int kOptimizingTag = 102;
constexpr int kPermissionTag = 104;
constexpr int kClearCacheTag = 105;

constexpr char kCastNow[] = "Cast now";
constexpr char kOptimize[] = "Optimize for casting";
constexpr char kPlayLocal[] = "Play local";
constexpr char kCancel[] = "Cancel";

const char* sourceTitle(MediaSource source) {
    switch (source) {
    case MediaSource::Photos:
        return "Photos";
    case MediaSource::Videos:
        return "Videos";
    case MediaSource::Music:
        return "Music";
    }
    return "Photos";
}

const char* emptySourceMessage(MediaSource source) {
    switch (source) {
    case MediaSource::Photos:
        return "You have no Photos!";
    case MediaSource::Videos:
        return "You have no Videos!";
    case MediaSource::Music:
        return "You have no Music!";
    }
    return "You have no Photos!";
}
} // namespace

std::shared_ptr<LocalMediaController> LocalMediaController::create(Services services, LocalMediaView& view) {
    // Only a shared_ptr owner makes weak_from_this() work. The callbacks below lock such weak
    // pointers; without an owner they would all come back empty and do nothing.
    return std::shared_ptr<LocalMediaController>(new LocalMediaController(std::move(services), view));
}

LocalMediaController::LocalMediaController(Services services, LocalMediaView& view)
    : services_(std::move(services)), view_(view) {
    // Registers itself with the cast service as its screen; the destructor clears this before the
    // controller goes.
    services_.cast.setScreen(this);
}

LocalMediaController::~LocalMediaController() {
    services_.cast.setScreen(nullptr);
    if (services_.details)
        services_.details->stop();
}

std::string LocalMediaController::getFormattedTime(double seconds) { return clockTime(seconds); }

int LocalMediaController::cellSize(double length) {
    // Columns start at three and grow until a column is 130 or less wide. A width of 400 gives 133
    // with three columns, then 100 with four, so cells are 93; a width of 390 gives 130 at once,
    // so cells are 123.
    for (int columns = 3;; ++columns) {
        const int side = static_cast<int>(std::floor(length / columns));
        if (side <= 130)
            return side - 7;
    }
}

void LocalMediaController::alert(std::optional<int> tag, const std::string& title, const std::string& message,
                                 std::vector<std::string> buttons, bool failure) {
    Alert shown;
    shown.failure = failure;
    shown.tag = tag;
    shown.title = app::tr(title);
    shown.message = app::tr(message);
    for (auto& button : buttons)
        button = app::tr(button);
    shown.buttons = std::move(buttons);
    std::weak_ptr<LocalMediaController> weak = weak_from_this();
    services_.alerts.present(std::move(shown), [weak](const AlertAnswer& answer) {
        auto self = weak.lock();
        // Only the second button acts, and only on a tagged alert: Open Browser, Cancel
        // Optimizing, Open Settings and OK are each second in their lists.
        if (!self || !answer.tag || answer.button != 1)
            return;
        switch (*answer.tag) {
        case kPlaybarTag:
            self->services_.cast.openBrowser();
            break;
        case kOptimizingTag:
            self->services_.cast.cancelPreparation();
            break;
        case kPermissionTag: {
            // The parent of the source's folder is opened: /home/u/Pictures opens /home/u.
            const std::string& folder = self->services_.library.folderOf(self->mediaType_);
            if (self->services_.openFolder)
                self->services_.openFolder(fs::path(folder).parent_path().string());
            break;
        }
        case kClearCacheTag:
            self->services_.cast.clearCache();
            self->view_.reloadAll();
            break;
        default:
            break;
        }
    });
}

// Cancel Optimizing is the second button, so it cancels the preparation through the tag's handler.
void LocalMediaController::showBusyDialog() {
    alert(kOptimizingTag, "Optimizing", "An item gets optimized for casting. Please wait.", {"OK", "Cancel Optimizing"});
}

// --- screen events ---------------------------------------------------------

void LocalMediaController::viewDidLoad(double width) {
    TIDELINK_MAIN_THREAD_ONLY();
    view_.setCellSize(cellSize(width));
}

void LocalMediaController::widthChanged(double width) {
    TIDELINK_MAIN_THREAD_ONLY();
    view_.setCellSize(cellSize(width));
}

void LocalMediaController::viewWillAppear() {
    TIDELINK_MAIN_THREAD_ONLY();
    view_.setTitle(app::tr(sourceTitle(mediaType_)));
    checkSource(mediaType_);
    std::weak_ptr<LocalMediaController> weak = weak_from_this();
    // A file address stored in settings is looked at only after the configured delay, and only if
    // the controller still exists.
    services_.mainQueue.postAfter(services_.fileUrlDelay, [weak] {
        if (auto self = weak.lock())
            self->checkFileUrl();
    });
}

void LocalMediaController::viewWillDisappear() {
    TIDELINK_MAIN_THREAD_ONLY();
    // Leaving the screen ends a preparation; the window going does not.
    if (!inBackground_)
        services_.cast.cancelPreparation();
}

void LocalMediaController::applicationDidEnterBackground() {
    TIDELINK_MAIN_THREAD_ONLY();
    // A closed window (or a computer going to sleep) is no suspension: a
    // preparation that a cast waits on goes on, and the item is cast when
    // it is ready.
    inBackground_ = true;
}

void LocalMediaController::applicationWillEnterForeground() {
    TIDELINK_MAIN_THREAD_ONLY();
    inBackground_ = false;
    // Every listing is dropped, so each source is read again on return; only the current source is
    // read now.
    for (auto& list : lists_)
        list.reset();
    checkSource(mediaType_);
}

// --- sources ----------------------------------------------------------------

void LocalMediaController::showSource(MediaSource source) {
    TIDELINK_MAIN_THREAD_ONLY();
    // While the preparer is busy the source cannot change; the busy dialog offers to cancel the
    // preparation instead.
    if (services_.preparer.isBusy()) {
        showBusyDialog();
        return;
    }
    show(source);
}

// Skips the busy check that showSource makes.
void LocalMediaController::show(MediaSource source) {
    view_.setTitle(app::tr(sourceTitle(source)));
    mediaType_ = source;
    // Until the source's listing says otherwise.
    view_.setEmptyFolder(std::nullopt);
    checkSource(source);
    startDetails();
    view_.reloadAll();
}

void LocalMediaController::checkSource(MediaSource source) {
    if (listOf(source))
        return;
    const auto index = static_cast<std::size_t>(source);
    // A source already listed, or with a load in flight, is not read again. loading_ holds 0 when
    // idle and otherwise holds that load's number.
    if (loading_[index] != 0)
        return;
    const std::uint64_t load = ++nextLoad_;
    loading_[index] = load;
    view_.setBusy(true);
    std::weak_ptr<LocalMediaController> weak = weak_from_this();
    auto& library = services_.library;
    auto& queue = services_.mainQueue;
    // The listing runs off the main thread. Its result is posted back and used only if the
    // controller still exists and loading_ still holds this load's number.
    services_.runInBackground([weak, source, load, &library, &queue] {
        auto listing = library.list(source);
        queue.post([weak, source, load, listing = std::move(listing)]() mutable {
            auto self = weak.lock();
            if (!self || self->loading_[static_cast<std::size_t>(source)] != load)
                return;
            self->loaded(source, std::move(listing));
        });
    });
}

void LocalMediaController::loaded(MediaSource source, localmedia::MediaLibrary::Listing listing) {
    const auto index = static_cast<std::size_t>(source);
    loading_[index] = 0;
    // The busy indicator stays on while any other source is still loading.
    if (std::none_of(loading_.begin(), loading_.end(), [](std::uint64_t load) { return load != 0; }))
        view_.setBusy(false);
    // A denied folder stores no list, so the next check reads it again.
    if (listing.access == localmedia::MediaLibrary::Access::Denied) {
        APPLOGW("the %s folder cannot be read", sourceTitle(source));
        if (source == MediaSource::Photos)
            alert(kPermissionTag, "Please grant permission to Photos",
                  "In order to cast your photos you need to grant 'Full Access' to your Photo Library. \n\nGo to "
                  "Settings > Apps >\nOrbelle > Photos\n\nSwitch to 'Full Access'",
                  {"OK", "Open Settings"});
        else
            alert(kPermissionTag, "Please grant permission to Media",
                  "In order to cast your Videos & Music you have to grant permission to Media.\n\nGo to Settings > "
                  "Apps > Orbelle\n\nSwitch on 'Media & Apple Music'",
                  {"OK", "Open Settings"});
        return;
    }
    if (listing.items.empty()) {
        // A page of its own, not a modal alert: the folder may fill later.
        if (mediaType_ == source) {
            APPLOGI("the %s folder is empty", sourceTitle(source));
            view_.setEmptyFolder(EmptyFolder{app::tr(emptySourceMessage(source)), services_.library.folderOf(source)});
        }
        view_.reloadAll();
        return;
    }
    APPLOGI("listed %zu items of %s", listing.items.size(), sourceTitle(source));
    if (source == mediaType_)
        view_.setEmptyFolder(std::nullopt);
    listOf(source) = std::move(listing.items);
    // One empty details slot per item, filled as the details service reports. A source that is not
    // on screen waits for show() to start its details.
    details_[index].assign(listOf(source)->size(), std::nullopt);
    if (source == mediaType_) {
        startDetails();
        view_.reloadAll();
    }
}

void LocalMediaController::startDetails() {
    if (!services_.details)
        return;
    const List& list = listOf(mediaType_);
    // A source with no listing yet stops the details still running for the previous source.
    if (!list) {
        services_.details->stop();
        return;
    }
    const MediaSource source = mediaType_;
    std::weak_ptr<LocalMediaController> weak = weak_from_this();
    services_.details->start(*list, [weak, source](const localmedia::ItemDetails& details) {
        auto self = weak.lock();
        if (!self)
            return;
        auto& all = self->details_[static_cast<std::size_t>(source)];
        // Reports beyond the list are ignored. A cell is reloaded only while its source is still
        // shown, but details for another source are still kept.
        if (details.index >= all.size())
            return;
        all[details.index] = details;
        if (self->mediaType_ == source)
            self->view_.reloadCell(details.index);
    });
}

// --- the grid ---------------------------------------------------------------

std::size_t LocalMediaController::itemCount() const {
    TIDELINK_MAIN_THREAD_ONLY();
    const List& list = listOf(mediaType_);
    return list ? list->size() : 0;
}

const localmedia::MediaItem* LocalMediaController::itemAt(std::size_t index) const {
    const List& list = listOf(mediaType_);
    if (!list || index >= list->size())
        return nullptr;
    return &(*list)[index];
}

LocalMediaCell LocalMediaController::cell(std::size_t index) const {
    TIDELINK_MAIN_THREAD_ONLY();
    LocalMediaCell cell;
    const auto* item = itemAt(index);
    if (!item)
        return cell;
    const auto& details = details_[static_cast<std::size_t>(mediaType_)];
    // Details may be missing for a row, either because they are not reported yet or because the
    // row is past the slots.
    const localmedia::ItemDetails* known = index < details.size() && details[index] ? &*details[index] : nullptr;
    cell.isVideo = item->isVideo;
    // Photos get no title. Videos and music prefer the reported title and fall back to the file
    // name, which is also the name when there is no title.
    if (mediaType_ != MediaSource::Photos)
        cell.title = known && !known->title.empty() ? known->title : item->name;
    cell.name = cell.title.empty() ? item->name : cell.title;
    if (!item->isImage && known && known->duration)
        cell.duration = getFormattedTime(*known->duration);
    cell.prepared = services_.preparer.isEncoded(item->id);
    cell.preparing = !cell.prepared && services_.preparer.isEncoding(item->id);
    if (known)
        cell.thumbnail = known->thumbnail;
    // Thumbnails of videos and music are drawn faint; photos are not.
    cell.faintThumbnail = mediaType_ != MediaSource::Photos;
    return cell;
}

void LocalMediaController::select(std::size_t index) {
    TIDELINK_MAIN_THREAD_ONLY();
    if (services_.preparer.isBusy()) {
        showBusyDialog();
        return;
    }
    const auto* item = itemAt(index);
    if (!item)
        return;
    selectedIndex_ = index;
    selectedSource_ = mediaType_;
    // A copy, so the sheet's answer acts on this item even if the list is read again in the
    // meantime.
    selectedItem_ = *item;
    // Images skip the sheet and are cast at once.
    if (localmedia::CastRequest::isImageAddress(item->address)) {
        firstButton();
        return;
    }
    const bool prepared = services_.preparer.isEncoded(item->id);
    // The first button casts either way; its label says whether the item must be optimized first.
    view_.showItemSheet({app::tr(prepared ? kCastNow : kOptimize), app::tr(kPlayLocal), app::tr(kCancel)});
}

void LocalMediaController::sheetAnswered(int button) {
    TIDELINK_MAIN_THREAD_ONLY();
    // Button 0 casts, button 1 plays the selected file locally, and any other button, such as
    // Cancel, does nothing.
    if (button == 0) {
        firstButton();
    } else if (button == 1 && selectedItem_) {
        view_.playLocal(selectedItem_->path);
    }
}

void LocalMediaController::firstButton() {
    if (selectedItem_)
        services_.cast.castItem(selectedSource_, *selectedItem_, knownTrack());
}

std::optional<localmedia::CastRequest::Track> LocalMediaController::knownTrack() const {
    // A title and artist are sent only for music chosen from a grid row.
    if (!selectedItem_ || !selectedIndex_ || selectedSource_ != MediaSource::Music)
        return std::nullopt;
    const std::size_t index = *selectedIndex_;
    const List& list = listOf(MediaSource::Music);
    const auto& details = details_[static_cast<std::size_t>(MediaSource::Music)];
    // The row may hold another song since the list was read again.
    if (!list || index >= list->size() || (*list)[index].path != selectedItem_->path || index >= details.size() ||
        !details[index])
        return std::nullopt;
    return localmedia::CastRequest::Track{details[index]->title, details[index]->artist};
}

// --- what the local cast tells ---------------------------------------------

void LocalMediaController::tell(Notice notice, const std::string& name) {
    const std::string quoted = "\"" + name + "\"";
    // Errors are flagged as failures with a single OK button. Only Playbar carries a tag, so only
    // its Open Browser button does anything.
    switch (notice) {
    case Notice::NotConnected:
        alert(std::nullopt, "Not connected", "Please connect to Cast device in the Browser first.", {"OK"}, true);
        return;
    case Notice::NotPlayable:
        alert(std::nullopt, "Item not playable", "This file can not played or casted.", {"OK"}, true);
        return;
    case Notice::NotMedia:
        alert(std::nullopt, "Item not playable",
              quoted + " is not a video, a song or a picture. Nothing was sent to the TV.", {"OK"}, true);
        return;
    case Notice::StillBeingWritten:
        alert(std::nullopt, "File still being written",
              quoted + " is still being written. Nothing was sent to the TV: cast it again once it is complete.",
              {"OK"}, true);
        return;
    case Notice::StillBeingWrittenOnTv:
        alert(std::nullopt, "File still being written",
              quoted +
                  " is still being written. The TV has only what was written when it was cast: cast it again once "
                  "it is complete.",
              {"OK"}, true);
        return;
    case Notice::DrmProtected:
        alert(std::nullopt, "DRM Protected Content", "This file is DRM protected and can not played or casted.",
              {"OK"}, true);
        return;
    case Notice::Playbar:
        alert(kPlaybarTag, "Playbar", "To control the playback please go to the Browser.", {"Cancel", "Open Browser"});
        return;
    }
}

void LocalMediaController::showProgress(double fraction) { view_.setProgress(fraction); }

void LocalMediaController::itemChanged(const std::string& id) {
    const List& list = listOf(mediaType_);
    if (!list)
        return;
    // Every cell holding that id is reloaded, not only the first.
    for (std::size_t index = 0; index < list->size(); ++index)
        if ((*list)[index].id == id)
            view_.reloadCell(index);
}

void LocalMediaController::clearCacheAction() {
    TIDELINK_MAIN_THREAD_ONLY();
    // The confirming OK is the second button, so only it clears the cache and reloads the grid.
    alert(kClearCacheTag, "Clear cache",
          "This function stops casting, deletes all optimized files and stops serving the files opened with "
          "Orbelle. Do you want to proceed?\n\nNote: Your photos, videos, music and the files you opened will not "
          "be deleted.",
          {"Cancel", "OK"});
}

void LocalMediaController::checkFileUrl() {
    const std::string fileUrl = services_.settings.text(app::setting::kFileUrl);
    // Only a value beginning with file is cast. It is cleared afterwards, so it is not cast again
    // on the next appearance.
    if (fileUrl.empty() || !fileUrl.starts_with("file"))
        return;
    services_.cast.castFileFromOutside(fileUrl);
    services_.settings.setText(app::setting::kFileUrl, "");
}

// --- files ------------------------------------------------------------------

void LocalMediaController::filesAction() {
    TIDELINK_MAIN_THREAD_ONLY();
    view_.showPicker();
}

void LocalMediaController::picked(const std::string& path) {
    TIDELINK_MAIN_THREAD_ONLY();
    // The picked path becomes a file address and takes the same route as one handed in from
    // outside.
    services_.cast.castFileFromOutside(localmedia::CastRequest::fileUrlOf(path));
}

void LocalMediaController::castFile(const std::string& given) {
    TIDELINK_MAIN_THREAD_ONLY();
    // Which folder holds it is read from the name alone; the file itself is
    // looked at off the main thread.
    std::error_code error;
    const std::string path = fs::absolute(given, error).lexically_normal().string();
    // If the path cannot be made absolute, or no source folder holds it, the current source is
    // kept. A relative a/../b.mp4 becomes b.mp4 under the working directory.
    const MediaSource holding =
        (error ? std::nullopt : services_.library.sourceHolding(path)).value_or(mediaType_);
    // The latest cast asked for: whatever was prepared or waited for before
    // ends here, so its source can be shown.
    services_.cast.castNamedFile(given);
    // The grid switches only when another source holds the file.
    if (holding != mediaType_)
        show(holding);
}

} // namespace orbelle::ui
