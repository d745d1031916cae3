#pragma once

#include "app/cast/HandOverUnderWay.h"
#include "app/cast/ServingLease.h"
#include "localmedia/CastRequest.h"
#include "localmedia/ChangingFileWait.h"
#include "localmedia/HeldFile.h"
#include "localmedia/ItemDetailsWorker.h"
#include "localmedia/LocalMediaLimits.h"
#include "localmedia/MediaLibrary.h"
#include "localmedia/MediaProbe.h"
#include "sdk/cpp/base/MainQueue.h"
#include "ui/localmedia/LocalMediaView.h"

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orbelle::app {
class AppSettings;
class LocalMediaCastPort;
} // namespace orbelle::app

namespace orbelle::localmedia {
class MediaPreparer;
}

namespace orbelle::ui {

class AlertPresenter;

// The local-media screen: the three sources, their grid, the item sheet,
// preparation with its progress and casting through the browser's cast
// connection (the port: the cast session's hand-over; none while no cast
// session is plugged in, which reads as "not connected"). Main thread only; continuations hold the
// controller weakly, so make it with create().
class LocalMediaController : public std::enable_shared_from_this<LocalMediaController> {
public:
    struct Services {
        tidelink::base::MainQueue& mainQueue;
        AlertPresenter& alerts;
        app::AppSettings& settings;
        localmedia::MediaLibrary& library;
        localmedia::MediaPreparer& preparer;
        // Durations, tags and thumbnails; none: cells show the listing only.
        localmedia::ItemDetailsWorker* details = nullptr;
        // The local web server's address of a served path (host and port
        // filled in, percent-encoded); none while it does not run.
        std::function<std::optional<std::string>(const std::string& servedPath)> urlFor;
        // Runs a listing off the main thread.
        std::function<void(std::function<void()>)> runInBackground;
        // "Open Settings" of an unreadable source: shows this folder.
        std::function<void(const std::string& folder)> openFolder;
        // From the screen coming on view to reading "fileUrl".
        std::chrono::milliseconds fileUrlDelay{1000};
        // Reads a file as media (ffprobe): a file from outside before it is
        // cast, a song's tags the grid has not read yet; runs in the
        // background. None: no file from outside is cast, and songs go
        // without their tags.
        std::function<std::optional<localmedia::ProbeResult>(const std::string& path)> probe = {};
        // Serves a file of the user's where it lies (the descriptor is
        // taken) under a name nobody can guess: its served path, or none.
        // None: nothing is cast.
        std::function<std::optional<std::string>(int fd, const std::string& name)> serveHandedFile = {};
        // Ends what serveHandedFile began (the cast session's lease calls
        // it once the TV has the file no more).
        std::function<void(const std::string& servedPath)> stopServingHandedFile = {};
        // The wait for a file from outside that changes while it is read
        // or after it was handed over.
        localmedia::LocalMediaLimits limits = {};
    };

    static std::shared_ptr<LocalMediaController> create(Services services, LocalMediaView& view);
    ~LocalMediaController();
    LocalMediaController(const LocalMediaController&) = delete;
    LocalMediaController& operator=(const LocalMediaController&) = delete;

    // The browser's cast connection; none: nothing is connected.
    void setCastPort(app::LocalMediaCastPort* port) { port_ = port; }

    // Screen events.
    void viewDidLoad(double width);
    void viewWillAppear();
    void viewWillDisappear();
    void widthChanged(double width);
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();

    // Buttons.
    void showSource(localmedia::MediaSource source);
    void filesAction();
    void clearCacheAction();
    // The grid and the sheet.
    void select(std::size_t index);
    void sheetAnswered(int button);
    // A file the picker chose: cast as a file handed over is.
    void picked(const std::string& path);
    // A file named from outside (the cast-file action): an item of a source
    // is selected and gets the sheet's first button; another MPEG-4, JPEG
    // or MP3 file is taken as picked; anything else is not playable.
    void castFile(const std::string& path);
    // A file handed over by another program ("fileUrl") is cast now: read
    // where it lies and, when it is media, served from there (nothing is
    // copied) while the TV has it: until the TV is given anything else, is
    // stopped (the cache cleared) or disconnected; should it change
    // meanwhile (a download that paused), it is cast again once it stops
    // changing. A picked file and a prepared item are served the same way.
    void takeHandedOverFile() { checkFileUrl(); }

    // What the grid shows.
    localmedia::MediaSource mediaType() const { return mediaType_; }
    std::size_t itemCount() const;
    LocalMediaCell cell(std::size_t index) const;

    // Seconds as "m:ss" or "h:mm:ss", rounded to whole seconds; "" for NaN.
    static std::string getFormattedTime(double seconds);
    // The side of a square grid item for the view's width.
    static int cellSize(double length);

    // The selection (tests and the cast-file action).
    const std::string& selectedFilename() const { return selectedFilename_; }
    localmedia::CastKind selectedMediaType() const { return selectedMediaType_; }

private:
    LocalMediaController(Services services, LocalMediaView& view);

    using List = std::optional<std::vector<localmedia::MediaItem>>;

    List& listOf(localmedia::MediaSource source) { return lists_[static_cast<std::size_t>(source)]; }
    const List& listOf(localmedia::MediaSource source) const { return lists_[static_cast<std::size_t>(source)]; }
    const localmedia::MediaItem* itemAt(std::size_t index) const;
    const localmedia::MediaItem* itemOf(localmedia::MediaSource source, std::size_t index) const;
    void checkSource(localmedia::MediaSource source);
    void loaded(localmedia::MediaSource source, localmedia::MediaLibrary::Listing listing);
    void startDetails();
    void castPending();
    void castUnlisted(const std::string& path);
    void selectItem(localmedia::MediaSource source, std::size_t index);
    void firstButton();
    void encode();
    void prepared(int outcome);
    // A file served under a token, and what ends its serving.
    struct Served {
        std::string path;
        app::ServingLease lease;
    };

    // A file from outside is read as media first; only media goes on. A
    // song goes once its tags are known.
    void castNow(bool showNotConnected);
    // Holds the chosen file from outside open and reads it, in the
    // background.
    void readHandedFile(std::uint64_t asked, bool showNotConnected);
    void handedFileRead(const std::string& path, localmedia::HeldFile& held, bool media, std::uint64_t asked,
                        bool showNotConnected);
    // The file changed while it was read: it is read again once it stops
    // changing, the progress bar showing the wait.
    void waitForChangingFile(const std::string& path, std::uint64_t asked, bool showNotConnected);
    void lookAtChangingFileLater(std::uint64_t asked, bool showNotConnected);
    void lookAtChangingFile(std::uint64_t asked, bool showNotConnected);
    void endChangingFileWait();
    // A file from outside is looked at for as long as the TV has it (until
    // `lease` ends): should it change (a download that paused), the TV
    // gets it anew once it stops changing.
    void watchHandedFile(const std::string& path, const localmedia::FileStamp& stamp, std::uint64_t asked,
                         bool showNotConnected, app::ServingLease& lease);
    void lookAtHandedFileLater();
    void lookAtHandedFile(std::uint64_t watch);
    void endHandedFileWatch();
    // The selected song's tags as the grid read them; none while unread.
    std::optional<localmedia::CastRequest::Track> knownTrack() const;
    // Reads the selected song's tags in the background, then casts it.
    void readTrack(std::uint64_t asked, bool showNotConnected);
    // Serves the held file (its descriptor is taken); none when it cannot.
    std::optional<Served> serve(localmedia::HeldFile& file, const std::string& name);
    // `handed`: the file from outside that the probe read, served; a
    // library item is cast from its prepared file, a song under `track`.
    void castSelected(bool showNotConnected, std::optional<Served> handed = std::nullopt,
                      const std::optional<localmedia::CastRequest::Track>& track = std::nullopt);
    void notMedia(const std::string& path);
    void stillBeingWritten(const std::string& path);
    void checkFileUrl();
    void cancelJobs();
    void clearCache();
    void reloadSelectedCell();
    void showBusyDialog();
    void notPlayable();
    // `failure`: a cast the user asked for cannot go (Alert::failure).
    void alert(std::optional<int> tag, const std::string& title, const std::string& message,
               std::vector<std::string> buttons, bool failure = false);

    Services services_;
    LocalMediaView& view_;
    app::LocalMediaCastPort* port_ = nullptr;
    localmedia::MediaSource mediaType_ = localmedia::MediaSource::Photos;
    std::array<List, 3> lists_;
    // By row; none until the row's details were read.
    std::array<std::vector<std::optional<localmedia::ItemDetails>>, 3> details_;
    std::array<std::uint64_t, 3> loading_{};
    localmedia::CastKind selectedMediaType_ = localmedia::CastKind::PhotoAsset;
    std::string selectedFilename_;
    std::optional<localmedia::MediaItem> selectedItem_;
    std::optional<std::size_t> selectedIndex_;
    localmedia::MediaSource selectedSource_ = localmedia::MediaSource::Photos;
    // A cast-file path waiting for its source's listing.
    std::optional<std::string> pendingCastPath_;
    localmedia::MediaSource pendingCastSource_ = localmedia::MediaSource::Photos;
    // The application is in the background (its window closed, or the
    // computer asleep): the screen is off view, and what goes wrong is told
    // by alerts the desktop hears of.
    bool inBackground_ = false;
    // Counts the casts asked for: a file's probe, a song's tags and the wait
    // for a changing file answer only the latest.
    std::uint64_t castsAsked_ = 0;
    // Held from the user's cast (or its preparation) until it is handed
    // over or given up: the program stays for it meanwhile.
    app::HandOverUnderWay castUnderWay_;
    // A file from outside waited for until it stops changing.
    struct ChangingFile {
        std::uint64_t asked = 0;
        std::string address;
        std::string path;
        localmedia::ChangingFileWait wait;
        tidelink::base::MainQueue::TimerId look = tidelink::base::MainQueue::kNoTimer;
    };
    std::optional<ChangingFile> changingFile_;
    // The file from outside the TV has, as it was handed over.
    struct HandedFileWatch {
        // Which watch: the lease of an earlier one may end later.
        std::uint64_t number = 0;
        std::uint64_t asked = 0;
        std::string address;
        std::string path;
        localmedia::FileStamp stamp;
        bool showNotConnected = true;
        tidelink::base::MainQueue::TimerId look = tidelink::base::MainQueue::kNoTimer;
    };
    std::optional<HandedFileWatch> handedFile_;
    std::uint64_t handedFileWatches_ = 0;
    std::uint64_t nextLoad_ = 0;
};

} // namespace orbelle::ui
