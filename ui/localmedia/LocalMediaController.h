#pragma once

#include "app/localmedia/LocalCast.h"
#include "localmedia/CastRequest.h"
#include "localmedia/ItemDetailsWorker.h"
#include "localmedia/MediaLibrary.h"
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
} // namespace orbelle::app

namespace orbelle::localmedia {
class MediaPreparer;
}

namespace orbelle::ui {

class AlertPresenter;

// The local-media screen: the three sources, their grid, the item sheet and
// the dialogs. What it casts, and what that waits on, is the local cast's
// (app::LocalCast): the screen asks it for casts and shows what it tells
// (its alerts, the progress bar, a cell being prepared). Main thread only;
// continuations hold the controller weakly, so make it with create().
class LocalMediaController final : public std::enable_shared_from_this<LocalMediaController>,
                             private app::LocalCast::Screen {
public:
    struct Services {
        tidelink::base::MainQueue& mainQueue;
        AlertPresenter& alerts;
        app::AppSettings& settings;
        localmedia::MediaLibrary& library;
        localmedia::MediaPreparer& preparer;
        app::LocalCast& cast;
        // Durations, tags and thumbnails; none: cells show the listing only.
        localmedia::ItemDetailsWorker* details = nullptr;
        // Runs a listing off the main thread.
        std::function<void(std::function<void()>)> runInBackground = {};
        // "Open Settings" of an unreadable source: shows this folder.
        std::function<void(const std::string& folder)> openFolder = {};
        // From the screen coming on view to reading "fileUrl".
        std::chrono::milliseconds fileUrlDelay{1000};
    };

    static std::shared_ptr<LocalMediaController> create(Services services, LocalMediaView& view);
    ~LocalMediaController();
    LocalMediaController(const LocalMediaController&) = delete;
    LocalMediaController& operator=(const LocalMediaController&) = delete;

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
    // is shown in its source and gets the sheet's first button; another
    // MPEG-4, JPEG or MP3 file is taken as picked; anything else is not
    // playable.
    void castFile(const std::string& path);
    // A file handed over by another program ("fileUrl") is cast now: read
    // where it lies and, when it is media, served from there (nothing is
    // copied) while the TV has it.
    void takeHandedOverFile() { checkFileUrl(); }

    // What the grid shows.
    localmedia::MediaSource mediaType() const { return mediaType_; }
    std::size_t itemCount() const;
    LocalMediaCell cell(std::size_t index) const;

    // Seconds as "m:ss" or "h:mm:ss", rounded to whole seconds; "" for NaN.
    static std::string getFormattedTime(double seconds);
    // The side of a square grid item for the view's width.
    static int cellSize(double length);

private:
    LocalMediaController(Services services, LocalMediaView& view);

    using List = std::optional<std::vector<localmedia::MediaItem>>;

    List& listOf(localmedia::MediaSource source) { return lists_[static_cast<std::size_t>(source)]; }
    const List& listOf(localmedia::MediaSource source) const { return lists_[static_cast<std::size_t>(source)]; }
    const localmedia::MediaItem* itemAt(std::size_t index) const;
    void checkSource(localmedia::MediaSource source);
    void loaded(localmedia::MediaSource source, localmedia::MediaLibrary::Listing listing);
    void startDetails();
    // Shows the source, whatever runs.
    void show(localmedia::MediaSource source);
    void firstButton();
    // The selected song's tags as the grid read them; none while unread.
    std::optional<localmedia::CastRequest::Track> knownTrack() const;
    void checkFileUrl();
    void showBusyDialog();
    // `failure`: a cast the user asked for cannot go (Alert::failure).
    void alert(std::optional<int> tag, const std::string& title, const std::string& message,
               std::vector<std::string> buttons, bool failure = false);

    // app::LocalCast::Screen
    void tell(app::LocalCast::Notice notice, const std::string& name) override;
    void showProgress(double fraction) override;
    void itemChanged(const std::string& id) override;

    Services services_;
    LocalMediaView& view_;
    localmedia::MediaSource mediaType_ = localmedia::MediaSource::Photos;
    std::array<List, 3> lists_;
    // By row; none until the row's details were read.
    std::array<std::vector<std::optional<localmedia::ItemDetails>>, 3> details_;
    std::array<std::uint64_t, 3> loading_{};
    // The item of the grid chosen last, for the sheet's answer.
    std::optional<localmedia::MediaItem> selectedItem_;
    std::optional<std::size_t> selectedIndex_;
    localmedia::MediaSource selectedSource_ = localmedia::MediaSource::Photos;
    // The application is in the background (its window closed, or the
    // computer asleep): the screen is off view.
    bool inBackground_ = false;
    std::uint64_t nextLoad_ = 0;
};

} // namespace orbelle::ui
