#include "ui/localmedia/LocalMediaController.h"

#include "sdk/cpp/base/MainThreadCheck.h"

#include "app/base/AppLog.h"
#include "app/base/AppSettings.h"
#include "app/cast/LocalMediaCastPort.h"
#include "app/base/Localization.h"
#include "localmedia/MediaPreparer.h"
#include "localmedia/PreparationPlan.h"
#include "sdk/cpp/base/MainQueue.h"
#include "ui/base/AlertPresenter.h"
#include "ui/base/ClockTime.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace orbelle::ui {

namespace fs = std::filesystem;
using localmedia::CastKind;
using localmedia::MediaSource;

namespace {
constexpr char kLogTag[] = "localmedia";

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

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}
} // namespace

std::shared_ptr<LocalMediaController> LocalMediaController::create(Services services, LocalMediaView& view) {
    return std::shared_ptr<LocalMediaController>(new LocalMediaController(std::move(services), view));
}

LocalMediaController::LocalMediaController(Services services, LocalMediaView& view)
    : services_(std::move(services)), view_(view) {}

LocalMediaController::~LocalMediaController() {
    if (services_.details)
        services_.details->stop();
    if (changingFile_)
        services_.mainQueue.cancel(changingFile_->look);
    if (handedFile_)
        services_.mainQueue.cancel(handedFile_->look);
}

std::string LocalMediaController::getFormattedTime(double seconds) { return clockTime(seconds); }

int LocalMediaController::cellSize(double length) {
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
        if (!self || !answer.tag || answer.button != 1)
            return;
        switch (*answer.tag) {
        case kPlaybarTag:
            if (self->port_)
                self->port_->openBrowser();
            break;
        case kOptimizingTag:
            self->cancelJobs();
            break;
        case kPermissionTag: {
            const std::string& folder = self->services_.library.folderOf(self->mediaType_);
            if (self->services_.openFolder)
                self->services_.openFolder(fs::path(folder).parent_path().string());
            break;
        }
        case kClearCacheTag:
            self->clearCache();
            break;
        default:
            break;
        }
    });
}

void LocalMediaController::notPlayable() {
    castUnderWay_ = {};
    alert(std::nullopt, "Item not playable", "This file can not played or casted.", {"OK"}, true);
}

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
    services_.mainQueue.postAfter(services_.fileUrlDelay, [weak] {
        if (auto self = weak.lock())
            self->checkFileUrl();
    });
}

void LocalMediaController::viewWillDisappear() {
    TIDELINK_MAIN_THREAD_ONLY();
    // Leaving the screen ends a preparation; the window going does not.
    if (!inBackground_)
        cancelJobs();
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
    for (auto& list : lists_)
        list.reset();
    checkSource(mediaType_);
}

// --- sources ----------------------------------------------------------------

void LocalMediaController::showSource(MediaSource source) {
    TIDELINK_MAIN_THREAD_ONLY();
    if (services_.preparer.isBusy()) {
        showBusyDialog();
        return;
    }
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
    if (loading_[index] != 0)
        return;
    const std::uint64_t load = ++nextLoad_;
    loading_[index] = load;
    view_.setBusy(true);
    std::weak_ptr<LocalMediaController> weak = weak_from_this();
    auto& library = services_.library;
    auto& queue = services_.mainQueue;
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
    if (std::none_of(loading_.begin(), loading_.end(), [](std::uint64_t load) { return load != 0; }))
        view_.setBusy(false);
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
        if (pendingCastPath_ && pendingCastSource_ == source) {
            // The file named to cast cannot be listed: nothing is cast.
            pendingCastPath_.reset();
            castUnderWay_ = {};
        }
        return;
    }
    if (listing.items.empty()) {
        // A page of its own, not a modal alert: the folder may fill later.
        if (mediaType_ == source) {
            APPLOGI("the %s folder is empty", sourceTitle(source));
            view_.setEmptyFolder(EmptyFolder{app::tr(emptySourceMessage(source)), services_.library.folderOf(source)});
        }
        view_.reloadAll();
        if (pendingCastPath_ && pendingCastSource_ == source)
            castPending();
        return;
    }
    APPLOGI("listed %zu items of %s", listing.items.size(), sourceTitle(source));
    if (source == mediaType_)
        view_.setEmptyFolder(std::nullopt);
    listOf(source) = std::move(listing.items);
    details_[index].assign(listOf(source)->size(), std::nullopt);
    if (source == mediaType_) {
        startDetails();
        view_.reloadAll();
    }
    // Another source shown meanwhile or not, the file named goes on.
    if (pendingCastPath_ && pendingCastSource_ == source)
        castPending();
}

void LocalMediaController::castPending() {
    const std::string path = *pendingCastPath_;
    pendingCastPath_.reset();
    const List& list = listOf(pendingCastSource_);
    if (list) {
        const auto found =
            std::find_if(list->begin(), list->end(), [&](const auto& item) { return item.path == path; });
        if (found != list->end()) {
            selectItem(pendingCastSource_, static_cast<std::size_t>(found - list->begin()));
            firstButton();
            return;
        }
    }
    castUnlisted(path);
}

void LocalMediaController::startDetails() {
    if (!services_.details)
        return;
    const List& list = listOf(mediaType_);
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
    return itemOf(mediaType_, index);
}

const localmedia::MediaItem* LocalMediaController::itemOf(MediaSource source, std::size_t index) const {
    const List& list = listOf(source);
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
    const localmedia::ItemDetails* known = index < details.size() && details[index] ? &*details[index] : nullptr;
    cell.isVideo = item->isVideo;
    if (mediaType_ != MediaSource::Photos)
        cell.title = known && !known->title.empty() ? known->title : item->name;
    cell.name = cell.title.empty() ? item->name : cell.title;
    if (!item->isImage && known && known->duration)
        cell.duration = getFormattedTime(*known->duration);
    cell.prepared = services_.preparer.isEncoded(item->id);
    cell.preparing = !cell.prepared && services_.preparer.isEncoding(item->id);
    if (known)
        cell.thumbnail = known->thumbnail;
    cell.faintThumbnail = mediaType_ != MediaSource::Photos;
    return cell;
}

void LocalMediaController::select(std::size_t index) {
    TIDELINK_MAIN_THREAD_ONLY();
    if (services_.preparer.isBusy()) {
        showBusyDialog();
        return;
    }
    if (!itemAt(index))
        return;
    selectItem(mediaType_, index);
    if (localmedia::CastRequest::isImageAddress(selectedFilename_)) {
        firstButton();
        return;
    }
    const bool prepared = selectedItem_ && services_.preparer.isEncoded(selectedItem_->id);
    view_.showItemSheet({app::tr(prepared ? kCastNow : kOptimize), app::tr(kPlayLocal), app::tr(kCancel)});
}

void LocalMediaController::selectItem(MediaSource source, std::size_t index) {
    const auto* item = itemOf(source, index);
    // A cast worked out for the item chosen before goes with it.
    castUnderWay_ = {};
    selectedIndex_ = index;
    selectedSource_ = source;
    selectedItem_ = *item;
    selectedFilename_ = item->address;
    switch (source) {
    case MediaSource::Photos:
        selectedMediaType_ = CastKind::PhotoAsset;
        break;
    case MediaSource::Videos:
        selectedMediaType_ = CastKind::LibraryVideo;
        break;
    case MediaSource::Music:
        selectedMediaType_ = CastKind::LibraryMusic;
        break;
    }
}

void LocalMediaController::sheetAnswered(int button) {
    TIDELINK_MAIN_THREAD_ONLY();
    if (button == 0) {
        firstButton();
    } else if (button == 1 && selectedItem_) {
        view_.playLocal(selectedItem_->path);
    }
}

void LocalMediaController::firstButton() {
    if (selectedItem_ && services_.preparer.isEncoded(selectedItem_->id))
        castNow(true);
    else
        encode();
}

void LocalMediaController::reloadSelectedCell() {
    if (selectedIndex_ && selectedSource_ == mediaType_ && *selectedIndex_ < itemCount())
        view_.reloadCell(*selectedIndex_);
}

// --- preparation ------------------------------------------------------------

void LocalMediaController::encode() {
    if (!selectedItem_ || services_.preparer.isBusy())
        return;
    std::weak_ptr<LocalMediaController> weak = weak_from_this();
    const bool started = services_.preparer.prepare(
        {selectedItem_->id, selectedItem_->path, selectedItem_->extension},
        [weak](double fraction) {
            if (auto self = weak.lock())
                self->view_.setProgress(fraction);
        },
        [weak](localmedia::MediaPreparer::Outcome outcome) {
            if (auto self = weak.lock())
                self->prepared(static_cast<int>(outcome));
        });
    if (!started) {
        APPLOGW("cannot prepare %s", selectedFilename_.c_str());
        return;
    }
    APPLOGI("preparing %s for casting", fs::path(selectedItem_->path).filename().c_str());
    // Prepared, it is cast.
    if (port_)
        castUnderWay_ = port_->handOverUnderWay();
    reloadSelectedCell();
}

void LocalMediaController::prepared(int result) {
    using Outcome = localmedia::MediaPreparer::Outcome;
    // The preparation is over: a cast that follows holds its own.
    castUnderWay_ = {};
    switch (static_cast<Outcome>(result)) {
    case Outcome::Prepared:
        // With the window closed nothing else would tell that it cannot go.
        castNow(inBackground_);
        break;
    case Outcome::TranscodeGaveUp:
        alert(std::nullopt, "DRM Protected Content", "This file is DRM protected and can not played or casted.",
              {"OK"}, true);
        break;
    case Outcome::NotPlayable:
        notPlayable();
        break;
    case Outcome::Failed:
        // The cell shows it in the window; closed, the user is told.
        if (inBackground_)
            notPlayable();
        break;
    }
    view_.setProgress(0);
    reloadSelectedCell();
}

void LocalMediaController::cancelJobs() {
    if (!services_.preparer.isBusy())
        return;
    services_.preparer.cancel();
    castUnderWay_ = {};
    view_.setProgress(0);
    reloadSelectedCell();
}

void LocalMediaController::clearCache() {
    // Stopped, the TV has nothing of ours to be served.
    if (port_)
        port_->stopCastMedia();
    services_.preparer.clearCache();
    endHandedFileWatch();
    // A preparation cancelled with it casts nothing.
    castUnderWay_ = {};
    view_.setProgress(0);
    view_.reloadAll();
}

void LocalMediaController::clearCacheAction() {
    TIDELINK_MAIN_THREAD_ONLY();
    alert(kClearCacheTag, "Clear cache",
          "This function stops casting, deletes all optimized files and stops serving the files opened with "
          "Orbelle. Do you want to proceed?\n\nNote: Your photos, videos, music and the files you opened will not "
          "be deleted.",
          {"Cancel", "OK"});
}

// --- casting ----------------------------------------------------------------

void LocalMediaController::castNow(bool showNotConnected) {
    if (selectedFilename_.empty() || !port_ || !port_->isConnected()) {
        // A cast worked out so far (a file named to cast-file) goes nowhere.
        castUnderWay_ = {};
        if (showNotConnected)
            alert(std::nullopt, "Not connected", "Please connect to Cast device in the Browser first.", {"OK"}, true);
        return;
    }
    const std::uint64_t asked = ++castsAsked_;
    // This cast is the one that counts now, not a file waited for before
    // nor one the TV has.
    endChangingFileWait();
    endHandedFileWatch();
    castUnderWay_ = port_->handOverUnderWay();
    if (selectedMediaType_ == CastKind::File) {
        // Anyone can hand over or pick any file: the TV gets it only when
        // it is media. It is held open where it lies before it is read, and
        // nothing is copied.
        readHandedFile(asked, showNotConnected);
        return;
    }
    if (selectedMediaType_ == CastKind::LibraryMusic) {
        // The TV shows the title it is given first: a song goes under its
        // tags, read now when the grid has not read them yet.
        if (auto track = knownTrack())
            castSelected(showNotConnected, std::nullopt, track);
        else
            readTrack(asked, showNotConnected);
        return;
    }
    castSelected(showNotConnected);
}

std::optional<localmedia::CastRequest::Track> LocalMediaController::knownTrack() const {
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

void LocalMediaController::readTrack(std::uint64_t asked, bool showNotConnected) {
    if (!selectedItem_ || !services_.probe) {
        castSelected(showNotConnected, std::nullopt, localmedia::CastRequest::Track{});
        return;
    }
    const std::string address = selectedFilename_;
    std::weak_ptr<LocalMediaController> weak = weak_from_this();
    tidelink::base::MainQueue& mainQueue = services_.mainQueue;
    services_.runInBackground(
        [weak, &mainQueue, probe = services_.probe, path = selectedItem_->path, address, asked, showNotConnected] {
            // Unreadable, or without tags: the song goes as "Music".
            localmedia::CastRequest::Track track;
            if (const auto read = probe(path)) {
                track.title = read->title;
                track.artist = read->artist;
            }
            mainQueue.post([weak, address, asked, showNotConnected, track] {
                auto self = weak.lock();
                // As for a file from outside: a later choice counts.
                if (!self || self->selectedFilename_ != address || self->castsAsked_ != asked)
                    return;
                self->castSelected(showNotConnected, std::nullopt, track);
            });
        });
}

void LocalMediaController::readHandedFile(std::uint64_t asked, bool showNotConnected) {
    const std::string address = selectedFilename_;
    const auto path = localmedia::CastRequest::pathOfFileUrl(address);
    std::weak_ptr<LocalMediaController> weak = weak_from_this();
    tidelink::base::MainQueue& mainQueue = services_.mainQueue;
    services_.runInBackground([weak, &mainQueue, probe = services_.probe, address, path, asked, showNotConnected] {
        bool media = false;
        std::shared_ptr<localmedia::HeldFile> held;
        if (path && probe) {
            if (auto opened = localmedia::HeldFile::open(*path)) {
                media = localmedia::MediaProbe::isMedia(probe(*path));
                held = std::make_shared<localmedia::HeldFile>(std::move(*opened));
            }
        }
        mainQueue.post([weak, address, path, media, held, asked, showNotConnected] {
            auto self = weak.lock();
            // Another item was chosen meanwhile, or this one again: that
            // one counts.
            if (!self || self->selectedFilename_ != address || self->castsAsked_ != asked)
                return;
            if (!held) {
                self->endChangingFileWait();
                self->notMedia(path.value_or(address));
                return;
            }
            self->handedFileRead(*path, *held, media, asked, showNotConnected);
        });
    });
}

void LocalMediaController::handedFileRead(const std::string& path, localmedia::HeldFile& held, bool media,
                                          std::uint64_t asked, bool showNotConnected) {
    // The probe's answer holds for the bytes it read, and those are what
    // the TV is to get: the file is unchanged since it was opened, up to
    // after the web server took it (which serves it only as it was then).
    if (held.unchangedAt(path)) {
        if (!media) {
            endChangingFileWait();
            notMedia(path);
            return;
        }
        auto served = serve(held, fs::path(path).filename().string());
        if (!served) {
            endChangingFileWait();
            castUnderWay_ = {};
            APPLOGW("not cast: %s cannot be served", path.c_str());
            return;
        }
        if (held.unchangedAt(path)) {
            endChangingFileWait();
            watchHandedFile(path, held.stamp(), asked, showNotConnected, served->lease);
            castSelected(showNotConnected, std::move(served));
            return;
        }
    }
    // Changed meanwhile (still being written, or replaced): what was read
    // says nothing of it.
    waitForChangingFile(path, asked, showNotConnected);
}

void LocalMediaController::waitForChangingFile(const std::string& path, std::uint64_t asked, bool showNotConnected) {
    if (!changingFile_ || changingFile_->asked != asked) {
        endChangingFileWait();
        changingFile_.emplace(
            ChangingFile{asked, selectedFilename_, path, localmedia::ChangingFileWait(services_.limits)});
        APPLOGI("%s changed while it was read: reading it again once it stops changing", path.c_str());
    } else {
        APPLOGI("%s changed again while it was read", path.c_str());
    }
    if (changingFile_->wait.changed(localmedia::FileStamp::of(path)) ==
        localmedia::ChangingFileWait::Next::StillBeingWritten) {
        endChangingFileWait();
        stillBeingWritten(path);
        return;
    }
    lookAtChangingFileLater(asked, showNotConnected);
}

void LocalMediaController::lookAtChangingFileLater(std::uint64_t asked, bool showNotConnected) {
    std::weak_ptr<LocalMediaController> weak = weak_from_this();
    changingFile_->look =
        services_.mainQueue.postAfter(changingFile_->wait.interval(), [weak, asked, showNotConnected] {
            if (auto self = weak.lock())
                self->lookAtChangingFile(asked, showNotConnected);
        });
}

void LocalMediaController::lookAtChangingFile(std::uint64_t asked, bool showNotConnected) {
    if (!changingFile_ || changingFile_->asked != asked)
        return;
    changingFile_->look = tidelink::base::MainQueue::kNoTimer;
    // Another item was selected meanwhile: the wait is for nothing now.
    if (castsAsked_ != asked || selectedFilename_ != changingFile_->address) {
        endChangingFileWait();
        return;
    }
    const std::string path = changingFile_->path;
    const auto next = changingFile_->wait.look(localmedia::FileStamp::of(path));
    // The bar shows a preparation's progress too; the job's own counts.
    if (!services_.preparer.isBusy())
        view_.setProgress(changingFile_->wait.spent());
    switch (next) {
    case localmedia::ChangingFileWait::Next::LookAgain:
        lookAtChangingFileLater(asked, showNotConnected);
        break;
    case localmedia::ChangingFileWait::Next::ReadAgain:
        // The wait's bound holds across the reads: it is kept meanwhile.
        readHandedFile(asked, showNotConnected);
        break;
    case localmedia::ChangingFileWait::Next::StillBeingWritten:
        endChangingFileWait();
        stillBeingWritten(path);
        break;
    }
}

void LocalMediaController::endChangingFileWait() {
    if (!changingFile_)
        return;
    services_.mainQueue.cancel(changingFile_->look);
    changingFile_.reset();
    if (!services_.preparer.isBusy())
        view_.setProgress(0);
}

void LocalMediaController::watchHandedFile(const std::string& path, const localmedia::FileStamp& stamp,
                                           std::uint64_t asked, bool showNotConnected, app::ServingLease& lease) {
    endHandedFileWatch();
    const std::uint64_t number = ++handedFileWatches_;
    handedFile_.emplace(HandedFileWatch{number, asked, selectedFilename_, path, stamp, showNotConnected});
    std::weak_ptr<LocalMediaController> weak = weak_from_this();
    // Whatever ends the TV's hold on it (another source, a stop, a
    // disconnect, a hand-over that did not happen) ends the watch.
    lease = app::ServingLease::joined(std::move(lease), app::ServingLease([weak, number] {
                                          auto self = weak.lock();
                                          if (self && self->handedFile_ && self->handedFile_->number == number)
                                              self->endHandedFileWatch();
                                      }));
    lookAtHandedFileLater();
}

void LocalMediaController::lookAtHandedFileLater() {
    std::weak_ptr<LocalMediaController> weak = weak_from_this();
    handedFile_->look = services_.mainQueue.postAfter(services_.limits.changingFileLook,
                                                      [weak, number = handedFile_->number] {
                                                          if (auto self = weak.lock())
                                                              self->lookAtHandedFile(number);
                                                      });
}

void LocalMediaController::lookAtHandedFile(std::uint64_t watch) {
    if (!handedFile_ || handedFile_->number != watch)
        return;
    handedFile_->look = tidelink::base::MainQueue::kNoTimer;
    if (castsAsked_ != handedFile_->asked || selectedFilename_ != handedFile_->address) {
        endHandedFileWatch();
        return;
    }
    if (localmedia::FileStamp::of(handedFile_->path) == handedFile_->stamp) {
        lookAtHandedFileLater();
        return;
    }
    // The web server no longer serves it as it changed: the TV is to get
    // it anew once it stops changing (a download that paused goes on).
    const HandedFileWatch changed = *handedFile_;
    endHandedFileWatch();
    APPLOGI("%s changed after it was handed over: casting it again once it stops changing", changed.path.c_str());
    if (port_)
        castUnderWay_ = port_->handOverUnderWay();
    waitForChangingFile(changed.path, changed.asked, changed.showNotConnected);
}

void LocalMediaController::endHandedFileWatch() {
    if (!handedFile_)
        return;
    services_.mainQueue.cancel(handedFile_->look);
    handedFile_.reset();
}

std::optional<LocalMediaController::Served> LocalMediaController::serve(localmedia::HeldFile& file,
                                                                        const std::string& name) {
    if (!services_.serveHandedFile)
        return std::nullopt;
    const auto servedPath = services_.serveHandedFile(file.release(), name);
    if (!servedPath)
        return std::nullopt;
    return Served{*servedPath, app::ServingLease([stop = services_.stopServingHandedFile, path = *servedPath] {
                      if (stop)
                          stop(path);
                  })};
}

void LocalMediaController::notMedia(const std::string& path) {
    castUnderWay_ = {};
    APPLOGW("not cast: %s is not media", path.c_str());
    const std::string name = fs::path(path).filename().string();
    alert(std::nullopt, "Item not playable",
          "\"" + name + "\" is not a video, a song or a picture. Nothing was sent to the TV.", {"OK"}, true);
}

void LocalMediaController::stillBeingWritten(const std::string& path) {
    castUnderWay_ = {};
    APPLOGW("not cast: %s is still being written", path.c_str());
    const std::string name = fs::path(path).filename().string();
    alert(std::nullopt, "File still being written",
          "\"" + name + "\" is still being written. Nothing was sent to the TV: cast it again once it is complete.",
          {"OK"}, true);
}

void LocalMediaController::castSelected(bool showNotConnected, std::optional<Served> handed,
                                        const std::optional<localmedia::CastRequest::Track>& track) {
    // Handed over in this turn, or given up.
    castUnderWay_ = {};
    if (selectedFilename_.empty() || !port_ || !port_->isConnected()) {
        if (showNotConnected)
            alert(std::nullopt, "Not connected", "Please connect to Cast device in the Browser first.", {"OK"}, true);
        return;
    }
    port_->localMediaChosen(false);
    // Whatever way it was chosen, the file goes to the TV one way: held
    // open, served under a name nobody can guess, and only while the TV
    // has it (the session ends the lease when the TV is given anything
    // else, stopped or disconnected).
    std::optional<Served> served = std::move(handed);
    if (selectedMediaType_ != CastKind::File) {
        if (const auto preparedName = localmedia::CastRequest::preparedName(selectedFilename_)) {
            if (auto prepared = localmedia::HeldFile::open(services_.preparer.cacheFolder() + "/" + *preparedName))
                served = serve(*prepared, *preparedName);
        }
    }
    if (!served) {
        APPLOGW("not cast: %s cannot be served", selectedFilename_.c_str());
        return;
    }
    const auto request = localmedia::CastRequest::make(selectedMediaType_, selectedFilename_, served->path, track);
    if (request.isImage)
        port_->localMediaChosen(true);
    else if (services_.settings.boolValue(app::setting::kPlaybar))
        alert(kPlaybarTag, "Playbar", "To control the playback please go to the Browser.", {"Cancel", "Open Browser"});
    const auto url = services_.urlFor ? services_.urlFor(request.servedPath) : std::nullopt;
    if (!url) {
        APPLOGW("not cast: the web server does not serve %s", request.servedPath.c_str());
        return;
    }
    // No load question and no hold on the browser's found videos.
    if (port_->handOver(*url, request.metadataJson, app::HandOverOptions::localMedia(), std::move(served->lease)))
        APPLOGI("casting %s", url->c_str());
}

void LocalMediaController::checkFileUrl() {
    const std::string fileUrl = services_.settings.text(app::setting::kFileUrl);
    if (fileUrl.empty() || !fileUrl.starts_with("file"))
        return;
    selectedFilename_ = fileUrl;
    selectedMediaType_ = CastKind::File;
    selectedItem_.reset();
    selectedIndex_.reset();
    castNow(true);
    services_.settings.setText(app::setting::kFileUrl, "");
}

// --- files ------------------------------------------------------------------

void LocalMediaController::filesAction() {
    TIDELINK_MAIN_THREAD_ONLY();
    view_.showPicker();
}

void LocalMediaController::picked(const std::string& path) {
    TIDELINK_MAIN_THREAD_ONLY();
    selectedFilename_ = localmedia::CastRequest::fileUrlOf(path);
    selectedMediaType_ = CastKind::File;
    selectedItem_.reset();
    selectedIndex_.reset();
    castNow(true);
}

void LocalMediaController::castFile(const std::string& given) {
    TIDELINK_MAIN_THREAD_ONLY();
    std::error_code error;
    const std::string path = fs::absolute(given, error).lexically_normal().string();
    if (error || !fs::is_regular_file(path, error)) {
        notPlayable();
        return;
    }
    if (const auto source = services_.library.sourceHolding(path)) {
        if (services_.preparer.isBusy()) {
            showBusyDialog();
            return;
        }
        if (*source != mediaType_)
            showSource(*source);
        pendingCastPath_ = path;
        pendingCastSource_ = *source;
        // Cast once its folder is listed.
        if (port_)
            castUnderWay_ = port_->handOverUnderWay();
        if (listOf(*source))
            castPending();
        else
            checkSource(*source);
        return;
    }
    castUnlisted(path);
}

void LocalMediaController::castUnlisted(const std::string& path) {
    const std::string extension = lower(fs::path(path).extension().string());
    if (extension == ".mp4" || extension == ".jpg" || extension == ".jpeg" || extension == ".mp3")
        picked(path);
    else
        notPlayable();
}

} // namespace orbelle::ui
