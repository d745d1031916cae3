#pragma once

#include "app/cast/CastTurns.h"
#include "app/cast/HandOverUnderWay.h"
#include "app/cast/ServingLease.h"
#include "localmedia/CastRequest.h"
#include "localmedia/ChangingFileWait.h"
#include "localmedia/FileStamp.h"
#include "localmedia/LocalMediaLimits.h"
#include "localmedia/MediaItem.h"
#include "localmedia/MediaPreparer.h"
#include "localmedia/MediaProbe.h"
#include "sdk/cpp/base/MainQueue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orbelle::localmedia {
class HeldFile;
class MediaLibrary;
} // namespace orbelle::localmedia

namespace orbelle::app {

class AppSettings;
class LocalMediaCastPort;

// What the user asked to cast of this computer's own media (an item of the
// Pictures, Videos or Music folders, or any file picked, named to cast-file
// or handed over by another program), from the request to what the TV was
// handed. Only the latest request counts: a later cast through any door
// (its own or a found video's, CastTurns) ends what an earlier one waited
// on (a folder listing, a preparation, a song's tags, a file still being
// written), and nothing of it is handed over after. A file from outside
// goes to the TV as the bytes it held when it was read: should it grow or
// shrink while the TV has it (a download that paused), it is handed over
// again once it stops changing and the TV goes on from where it was; a new
// name or a new time changes nothing the TV has. One wait holds for all of
// a request's reads and hand-overs: it learns how long the file pauses
// between its changes, and its bound runs only while the file goes on
// changing. The local-media screen shows what it tells.
// Main thread only; the user's files are read and looked at only off it.
class LocalCast {
public:
    // What the user is told; the screen words it.
    enum class Notice {
        NotConnected,
        // An item that cannot be cast: no such file, a failed preparation
        // while the window is closed, a TV that failed what it was handed.
        NotPlayable,
        // A file from outside that is no media (`name`); nothing was sent.
        NotMedia,
        // Still being written when the wait ended: nothing was sent.
        StillBeingWritten,
        // Still being written while the TV has it: the TV has what was
        // written when it was handed over.
        StillBeingWrittenOnTv,
        DrmProtected,
        // A video or a song went with "playbar" on.
        Playbar,
    };

    // The screen that shows the local cast. Main thread.
    class Screen {
    public:
        // `name`: the file's name, for the notices that name one.
        virtual void tell(Notice notice, const std::string& name) = 0;
        // The preparation's or the wait's progress; 0 hides it.
        virtual void showProgress(double fraction) = 0;
        // The preparation of the item with this id began or ended.
        virtual void itemChanged(const std::string& id) = 0;

    protected:
        ~Screen() = default;
    };

    struct Services {
        tidelink::base::MainQueue& mainQueue;
        // "playbar".
        AppSettings& settings;
        const localmedia::MediaLibrary& library;
        localmedia::MediaPreparer& preparer;
        // The local web server's address of a served path (host and port
        // filled in, percent-encoded); none while it does not serve.
        std::function<std::optional<std::string>(const std::string& servedPath)> urlFor = {};
        // Reads (a folder's listing, a file's probe, its serving) off the
        // main thread, none behind another: a read of a share that stopped
        // answering holds only its own request.
        std::function<void(std::function<void()>)> runInBackground = {};
        // Looks at a file waited for or handed over, off the main thread,
        // likewise.
        std::function<void(std::function<void()>)> lookInBackground = {};
        // Reads a file as media (ffprobe), from the background; none: no
        // file from outside is cast, and songs go without their tags.
        std::function<std::optional<localmedia::ProbeResult>(const std::string& path)> probe = {};
        // Serves a file of the user's where it lies (the descriptor is
        // taken) under a name nobody can guess: its served path, or none.
        // From the background. None: nothing is cast.
        std::function<std::optional<std::string>(int fd, const std::string& name)> serveHandedFile = {};
        // Ends what serveHandedFile began.
        std::function<void(const std::string& servedPath)> stopServingHandedFile = {};
        localmedia::LocalMediaLimits limits = {};
    };

    explicit LocalCast(Services services);
    ~LocalCast();
    LocalCast(const LocalCast&) = delete;
    LocalCast& operator=(const LocalCast&) = delete;

    // The browser's cast connection; none: nothing is connected.
    void setCastPort(LocalMediaCastPort* port) { port_ = port; }
    void setScreen(Screen* screen) { screen_ = screen; }
    // The window is closed (or the computer asleep): what goes wrong is
    // told, since nothing else would show it.
    void setInBackground(bool inBackground) { inBackground_ = inBackground; }

    // The requests; each is the latest from its call on.
    // An item of a source (the sheet's first button, a photo's tap): cast
    // when it is prepared, otherwise prepared first and then cast. A song
    // goes under `track`, or under its tags read now.
    void castItem(localmedia::MediaSource source, const localmedia::MediaItem& item,
                  std::optional<localmedia::CastRequest::Track> track = std::nullopt);
    // A file from outside ("file://" and its path), picked or handed over:
    // read where it lies, and cast only when it is media.
    void castFileFromOutside(const std::string& fileUrl);
    // A file named to cast-file: the item of a source whose listing holds
    // it, another MPEG-4, JPEG or MP3 file as one from outside, anything
    // else not playable.
    void castNamedFile(const std::string& path);

    // "Cancel Optimizing", or the screen left with the window open: the
    // preparation ends, and the cast that waited on it.
    void cancelPreparation();
    // "Clear cache": the TV stopped, every wait and the preparation ended,
    // the prepared files deleted.
    void clearCache();
    // The "Playbar" hint's "Open Browser".
    void openBrowser();

    // What the latest request casts (tests): its kind and its address (an
    // item's, or a file's "file://" address); none once it ended.
    std::optional<localmedia::CastKind> castKind() const;
    std::string castAddress() const;

private:
    struct Request;
    // What the TV has of a file from outside, as it was handed.
    struct Handed {
        // Which hand-over of the request: the lease of an earlier one may
        // end later.
        std::uint64_t number = 0;
        localmedia::FileStamp stamp;
        // It changed since: it is waited for, and a hand-over still on its
        // way is not sent.
        bool changed = false;
        // Its source was not sent for that reason: the TV has none of it.
        bool withheld = false;
        // Its source was sent: the TV has it.
        bool sent = false;
    };
    // A read's answer from the background.
    struct Read;

    // Ends the request before it and makes this one the latest.
    Request& begin(localmedia::CastKind kind, std::string address, bool tellNotConnected);
    // `why` is logged when it ends before its hand-over.
    void endRequest(const char* why = "a later cast was asked for");
    bool isCurrent(std::uint64_t request) const;
    template <typename Job>
    void inBackground(const std::function<void(std::function<void()>)>& runner, Job job);

    void startItem(localmedia::MediaSource source, const localmedia::MediaItem& item,
                   std::optional<localmedia::CastRequest::Track> track);
    void startFile();
    void prepare();
    void prepared(localmedia::MediaPreparer::Outcome outcome);
    void castPrepared();
    void read();
    void readDone(Read read);
    void waitForChange(const std::optional<localmedia::FileStamp>& now);
    void lookLater();
    void look();
    void looked(const std::optional<localmedia::FileStamp>& now);
    void stillBeingWritten();
    void handAgain();
    void watchLater();
    void watched(const std::optional<localmedia::FileStamp>& now);
    void handOver(const std::string& servedPath, std::optional<localmedia::FileStamp> stamp, bool again);
    ServingLease servingLease(const std::string& servedPath) const;
    bool stillWanted(std::uint64_t request, std::uint64_t handOver);
    void handedEnded(std::uint64_t request, std::uint64_t handOver);
    void stopLooking();
    // A TV is connected; otherwise the user is told (when the request says
    // so) and the request is over.
    bool connectedOrTold();
    void tell(Notice notice, const std::string& name = {});
    void progress(double fraction);
    // The request is over, with or without its hand-over; its looks stop.
    void finish();

    Services services_;
    LocalMediaCastPort* port_ = nullptr;
    Screen* screen_ = nullptr;
    bool inBackground_ = false;
    std::unique_ptr<Request> request_;
    std::uint64_t requests_ = 0;
    // The item whose preparation runs, for the latest request.
    std::optional<std::string> preparing_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orbelle::app
