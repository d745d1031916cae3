#include "app/localmedia/LocalCast.h"

#include "app/base/AppLog.h"
#include "app/base/AppSettings.h"
#include "app/cast/LocalMediaCastPort.h"
#include "localmedia/HeldFile.h"
#include "localmedia/MediaLibrary.h"
#include "sdk/cpp/base/MainThreadCheck.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace orbelle::app {

namespace fs = std::filesystem;
using localmedia::CastKind;
using localmedia::ChangingFileWait;
using localmedia::FileStamp;
using localmedia::HeldFile;
using localmedia::MediaSource;

namespace {
constexpr char kLogTag[] = "localmedia";

CastKind kindOf(MediaSource source) {
    switch (source) {
    case MediaSource::Photos:
        return CastKind::PhotoAsset;
    case MediaSource::Videos:
        return CastKind::LibraryVideo;
    case MediaSource::Music:
        return CastKind::LibraryMusic;
    }
    return CastKind::PhotoAsset;
}

std::string nameOf(const std::string& path) { return fs::path(path).filename().string(); }

// What cast-file takes as a file from outside when no source lists it.
bool castableFromOutside(const std::string& path) {
    std::string extension = fs::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return extension == ".mp4" || extension == ".jpg" || extension == ".jpeg" || extension == ".mp3";
}

// A change that alters what the TV was handed: its bytes grew or were cut.
// A new time alone, or a new name, leaves them as they were.
bool changesWhatWasHanded(const FileStamp& handed, const std::optional<FileStamp>& now) {
    return now && now->size != handed.size;
}
} // namespace

struct LocalCast::Request {
    explicit Request(const localmedia::LocalMediaLimits& limits) : wait(limits) {}

    std::uint64_t number = 0;
    CastKind kind = CastKind::File;
    // The item's address, or the file's "file://" address.
    std::string address;
    bool tellNotConnected = true;
    std::optional<localmedia::MediaItem> item;
    std::optional<localmedia::CastRequest::Track> track;
    // A file from outside: its path, and the file itself once it was read.
    std::string path;
    std::shared_ptr<HeldFile> held;
    CastTurns::Turn turn;
    // Held while something is worked out before a hand-over.
    HandOverUnderWay underWay;
    ChangingFileWait wait;
    bool waiting = false;
    bool showsProgress = false;
    tidelink::base::MainQueue::TimerId look = tidelink::base::MainQueue::kNoTimer;
    // Counts the looks stopped: an answer of an earlier one is dropped.
    std::uint64_t looks = 0;
    std::optional<Handed> handed;
    std::uint64_t handOvers = 0;
    // Handed over, or given up.
    bool finished = false;
};

struct LocalCast::Read {
    enum class Outcome { Missing, NotMedia, CannotServe, Changed, Served };
    Outcome outcome = Outcome::Missing;
    std::shared_ptr<HeldFile> held;
    std::string servedPath;
    FileStamp stamp;
    // Changed: the file as it is now.
    std::optional<FileStamp> now;
};

LocalCast::LocalCast(Services services) : services_(std::move(services)) {}

LocalCast::~LocalCast() {
    if (request_)
        stopLooking();
}

template <typename Job>
void LocalCast::inBackground(const std::function<void(std::function<void()>)>& runner, Job job) {
    if (runner)
        runner(std::move(job));
}

bool LocalCast::isCurrent(std::uint64_t request) const { return request_ && request_->number == request; }

std::optional<CastKind> LocalCast::castKind() const {
    if (!request_)
        return std::nullopt;
    return request_->kind;
}

std::string LocalCast::castAddress() const { return request_ ? request_->address : std::string(); }

void LocalCast::tell(Notice notice, const std::string& name) {
    if (screen_)
        screen_->tell(notice, name);
}

void LocalCast::progress(double fraction) {
    if (screen_)
        screen_->showProgress(fraction);
}

LocalCast::Request& LocalCast::begin(CastKind kind, std::string address, bool tellNotConnected) {
    TIDELINK_MAIN_THREAD_ONLY();
    endRequest();
    request_ = std::make_unique<Request>(services_.limits);
    Request& request = *request_;
    request.number = ++requests_;
    request.kind = kind;
    request.address = std::move(address);
    request.tellNotConnected = tellNotConnected;
    if (port_) {
        request.turn = port_->beginCast(
            [this, alive = std::weak_ptr<bool>(alive_), number = request.number](CastTurns::Ending ending) {
                if (alive.lock() && isCurrent(number))
                    endRequest(ending == CastTurns::Ending::Stopped ? "the user stopped the cast"
                                                                    : "a later cast was asked for");
            });
        request.underWay = port_->handOverUnderWay();
    }
    return request;
}

void LocalCast::endRequest(const char* why) {
    if (!request_)
        return;
    if (preparing_ || request_->waiting || (request_->handOvers == 0 && !request_->finished)) {
        const std::string what = request_->item ? request_->item->name
                                 : request_->path.empty() ? request_->address
                                                          : request_->path;
        APPLOGI("not cast: %s: %s", what.c_str(), why);
    }
    stopLooking();
    const bool showed = request_->showsProgress;
    request_.reset();
    if (preparing_) {
        services_.preparer.cancel();
        const std::string id = *std::exchange(preparing_, std::nullopt);
        progress(0);
        if (screen_)
            screen_->itemChanged(id);
    } else if (showed) {
        progress(0);
    }
}

void LocalCast::finish() {
    if (!request_)
        return;
    request_->finished = true;
    stopLooking();
    request_->underWay = {};
    request_->waiting = false;
    if (std::exchange(request_->showsProgress, false))
        progress(0);
}

bool LocalCast::connectedOrTold() {
    if (port_ && port_->isConnected())
        return true;
    if (request_->tellNotConnected)
        tell(Notice::NotConnected);
    finish();
    return false;
}

void LocalCast::stopLooking() {
    services_.mainQueue.cancel(request_->look);
    request_->look = tidelink::base::MainQueue::kNoTimer;
    ++request_->looks;
}

// --- items of a source ------------------------------------------------------

void LocalCast::castItem(MediaSource source, const localmedia::MediaItem& item,
                         std::optional<localmedia::CastRequest::Track> track) {
    begin(kindOf(source), item.address, true);
    startItem(source, item, std::move(track));
}

void LocalCast::startItem(MediaSource source, const localmedia::MediaItem& item,
                          std::optional<localmedia::CastRequest::Track> track) {
    Request& request = *request_;
    request.kind = kindOf(source);
    request.address = item.address;
    request.item = item;
    request.track = std::move(track);
    if (services_.preparer.isEncoded(item.id))
        castPrepared();
    else
        prepare();
}

void LocalCast::prepare() {
    const localmedia::MediaItem& item = *request_->item;
    std::weak_ptr<bool> alive = alive_;
    const bool started = services_.preparer.prepare(
        {item.id, item.path, item.extension},
        [this, alive](double fraction) {
            if (alive.lock())
                progress(fraction);
        },
        [this, alive](localmedia::MediaPreparer::Outcome outcome) {
            if (alive.lock())
                prepared(outcome);
        });
    if (!started) {
        APPLOGW("cannot prepare %s", request_->address.c_str());
        finish();
        return;
    }
    preparing_ = item.id;
    APPLOGI("preparing %s for casting", item.name.c_str());
    if (screen_)
        screen_->itemChanged(item.id);
}

void LocalCast::prepared(localmedia::MediaPreparer::Outcome outcome) {
    using Outcome = localmedia::MediaPreparer::Outcome;
    const auto id = std::exchange(preparing_, std::nullopt);
    progress(0);
    if (id && screen_)
        screen_->itemChanged(*id);
    if (!request_)
        return;
    switch (outcome) {
    case Outcome::Prepared:
        // Cast at once; with the window closed nothing else would tell that
        // it cannot go.
        request_->tellNotConnected = inBackground_;
        castPrepared();
        return;
    case Outcome::TranscodeGaveUp:
        tell(Notice::DrmProtected);
        break;
    case Outcome::NotPlayable:
        tell(Notice::NotPlayable);
        break;
    case Outcome::Failed:
        // The cell shows it in the window; closed, the user is told.
        if (inBackground_)
            tell(Notice::NotPlayable);
        break;
    }
    finish();
}

void LocalCast::cancelPreparation() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (!preparing_)
        return;
    services_.preparer.cancel();
    const std::string id = *std::exchange(preparing_, std::nullopt);
    progress(0);
    if (screen_)
        screen_->itemChanged(id);
    finish();
}

void LocalCast::castPrepared() {
    Request& request = *request_;
    if (!connectedOrTold())
        return;
    const auto preparedName = localmedia::CastRequest::preparedName(request.address);
    if (!preparedName) {
        APPLOGW("not cast: %s cannot be served", request.address.c_str());
        finish();
        return;
    }
    // The TV shows the title it is given first: a song goes under its tags,
    // read now when the grid has not read them yet.
    const bool readsTags = request.kind == CastKind::LibraryMusic && !request.track;
    const std::string file = services_.preparer.cacheFolder() + "/" + *preparedName;
    inBackground(services_.runInBackground,
                 [this, alive = std::weak_ptr<bool>(alive_), number = request.number, readsTags, file,
                  name = *preparedName, songPath = request.item ? request.item->path : std::string(),
                  probe = services_.probe, serve = services_.serveHandedFile, stop = services_.stopServingHandedFile,
                  &mainQueue = services_.mainQueue] {
                     std::optional<localmedia::CastRequest::Track> track;
                     if (readsTags) {
                         // Unreadable, or without tags: the song goes as "Music".
                         track.emplace();
                         if (const auto read = probe ? probe(songPath) : std::nullopt) {
                             track->title = read->title;
                             track->artist = read->artist;
                         }
                     }
                     std::optional<std::string> served;
                     if (auto prepared = HeldFile::open(file); prepared && serve)
                         served = serve(prepared->release(), name);
                     mainQueue.post([this, alive, number, track, served, stop] {
                         if (!alive.lock() || !isCurrent(number)) {
                             if (served && stop)
                                 stop(*served);
                             return;
                         }
                         if (track)
                             request_->track = track;
                         if (!served) {
                             APPLOGW("not cast: %s cannot be served", request_->address.c_str());
                             finish();
                             return;
                         }
                         handOver(*served, std::nullopt, false);
                     });
                 });
}

// --- files from outside -----------------------------------------------------

void LocalCast::castFileFromOutside(const std::string& fileUrl) {
    begin(CastKind::File, fileUrl, true);
    startFile();
}

void LocalCast::castNamedFile(const std::string& given) {
    const std::uint64_t number = begin(CastKind::File, {}, true).number;
    inBackground(services_.runInBackground, [this, alive = std::weak_ptr<bool>(alive_), number, given,
                                             &library = services_.library, &mainQueue = services_.mainQueue] {
        std::error_code error;
        const std::string path = fs::absolute(given, error).lexically_normal().string();
        const bool regular = !error && fs::is_regular_file(path, error);
        // Gone while the look was blocked (the program quits): its library too.
        if (alive.expired())
            return;
        std::optional<MediaSource> source;
        std::optional<localmedia::MediaItem> item;
        bool denied = false;
        if (regular) {
            source = library.sourceHolding(path);
            if (source) {
                auto listing = library.list(*source);
                denied = listing.access == localmedia::MediaLibrary::Access::Denied;
                const auto found = std::find_if(listing.items.begin(), listing.items.end(),
                                                [&](const auto& listed) { return listed.path == path; });
                if (found != listing.items.end())
                    item = *found;
            }
        }
        mainQueue.post([this, alive, number, path, regular, source, item, denied] {
            if (!alive.lock() || !isCurrent(number))
                return;
            if (!regular) {
                tell(Notice::NotPlayable);
                finish();
            } else if (item) {
                startItem(*source, *item, std::nullopt);
            } else if (denied) {
                // Its folder cannot be read: the screen asks for access.
                finish();
            } else if (castableFromOutside(path)) {
                request_->address = localmedia::CastRequest::fileUrlOf(path);
                startFile();
            } else {
                tell(Notice::NotPlayable);
                finish();
            }
        });
    });
}

void LocalCast::startFile() {
    Request& request = *request_;
    request.kind = CastKind::File;
    if (!connectedOrTold())
        return;
    const auto path = localmedia::CastRequest::pathOfFileUrl(request.address);
    if (!path) {
        APPLOGW("not cast: %s is not media", request.address.c_str());
        tell(Notice::NotMedia, nameOf(request.address));
        finish();
        return;
    }
    request.path = *path;
    read();
}

void LocalCast::read() {
    // Anyone can hand over or pick any file: the TV gets it only when it is
    // media. It is held open where it lies before it is read, and nothing
    // is copied; what the TV is served is what the probe read, unchanged
    // from its opening until after the web server took it.
    inBackground(services_.runInBackground, [this, alive = std::weak_ptr<bool>(alive_), number = request_->number,
                                             path = request_->path, probe = services_.probe,
                                             serve = services_.serveHandedFile, stop = services_.stopServingHandedFile,
                                             &mainQueue = services_.mainQueue] {
        Read read;
        if (auto opened = HeldFile::open(path)) {
            read.held = std::make_shared<HeldFile>(std::move(*opened));
            read.stamp = read.held->stamp();
            const bool media = probe && localmedia::MediaProbe::isMedia(probe(path));
            // Gone while the read was blocked (the program quits): nothing
            // of it is served or told.
            if (alive.expired())
                return;
            read.outcome = Read::Outcome::Changed;
            if (read.held->unchangedAt(path)) {
                read.outcome = media ? Read::Outcome::CannotServe : Read::Outcome::NotMedia;
                const auto served = media && serve ? serve(read.held->duplicate(), nameOf(path)) : std::nullopt;
                if (served && read.held->unchangedAt(path)) {
                    read.outcome = Read::Outcome::Served;
                    read.servedPath = *served;
                } else if (served) {
                    stop(*served);
                    read.outcome = Read::Outcome::Changed;
                }
            }
            if (read.outcome == Read::Outcome::Changed)
                read.now = FileStamp::of(path);
        }
        mainQueue.post([this, alive, number, read = std::move(read), stop]() mutable {
            if (!alive.lock() || !isCurrent(number)) {
                if (read.outcome == Read::Outcome::Served)
                    stop(read.servedPath);
                return;
            }
            readDone(std::move(read));
        });
    });
}

void LocalCast::readDone(Read read) {
    Request& request = *request_;
    switch (read.outcome) {
    case Read::Outcome::Missing:
    case Read::Outcome::NotMedia:
        APPLOGW("not cast: %s is not media", request.path.c_str());
        tell(Notice::NotMedia, nameOf(request.path));
        finish();
        return;
    case Read::Outcome::CannotServe:
        APPLOGW("not cast: %s cannot be served", request.path.c_str());
        finish();
        return;
    case Read::Outcome::Changed:
        // Still being written, or replaced: what was read says nothing of it.
        waitForChange(read.now);
        return;
    case Read::Outcome::Served:
        request.held = std::move(read.held);
        handOver(read.servedPath, read.stamp, false);
        return;
    }
}

void LocalCast::waitForChange(const std::optional<FileStamp>& now) {
    Request& request = *request_;
    const bool onTv = request.handed.has_value();
    if (std::exchange(request.waiting, true))
        APPLOGI("%s changed again while it was read", request.path.c_str());
    else if (onTv)
        APPLOGI("%s changed after it was handed over: casting it again once it stops changing",
                request.path.c_str());
    else
        APPLOGI("%s changed while it was read: reading it again once it stops changing", request.path.c_str());
    if (request.wait.changed(now) == ChangingFileWait::Next::StillBeingWritten) {
        stillBeingWritten();
        return;
    }
    lookLater();
}

void LocalCast::lookLater() {
    Request& request = *request_;
    request.look = services_.mainQueue.postAfter(
        request.wait.interval(), [this, alive = std::weak_ptr<bool>(alive_), number = request.number] {
            if (alive.lock() && isCurrent(number))
                look();
        });
}

void LocalCast::look() {
    Request& request = *request_;
    request.look = tidelink::base::MainQueue::kNoTimer;
    auto answer = [this, alive = std::weak_ptr<bool>(alive_), number = request.number, looks = request.looks,
                   &mainQueue = services_.mainQueue](std::optional<FileStamp> now) {
        if (alive.expired())
            return;
        mainQueue.post([this, alive, number, looks, now] {
            if (alive.lock() && isCurrent(number) && request_->looks == looks)
                looked(now);
        });
    };
    // Before its hand-over the path is waited for (it may be replaced);
    // after it, the file the TV has, wherever its name went.
    if (request.handed)
        inBackground(services_.lookInBackground,
                     [held = request.held, answer] { answer(held ? held->now() : std::nullopt); });
    else
        inBackground(services_.lookInBackground, [path = request.path, answer] { answer(FileStamp::of(path)); });
}

void LocalCast::looked(const std::optional<FileStamp>& now) {
    Request& request = *request_;
    if (request.handed && !request.handed->changed) {
        watched(now);
        return;
    }
    const auto next = request.wait.look(now);
    request.showsProgress = true;
    progress(request.wait.spent());
    switch (next) {
    case ChangingFileWait::Next::LookAgain:
        lookLater();
        return;
    case ChangingFileWait::Next::ReadAgain:
        // The wait is kept across the read: the pauses it learnt still hold.
        if (request.handed)
            handAgain();
        else
            read();
        return;
    case ChangingFileWait::Next::StillBeingWritten:
        stillBeingWritten();
        return;
    }
}

void LocalCast::stillBeingWritten() {
    Request& request = *request_;
    // A source not sent yet is not sent now: the TV has none of it.
    if (request.handed && !request.handed->sent)
        request.handed.reset();
    if (request.handed) {
        // The TV keeps what it was handed, and its address answers.
        request.handed->changed = false;
        APPLOGW("%s is still being written: the TV has it as it was handed over", request.path.c_str());
        tell(Notice::StillBeingWrittenOnTv, nameOf(request.path));
    } else {
        APPLOGW("not cast: %s is still being written", request.path.c_str());
        tell(Notice::StillBeingWritten, nameOf(request.path));
    }
    finish();
}

void LocalCast::handAgain() {
    Request& request = *request_;
    // The same file the TV had, as it is now, whatever became of its name.
    inBackground(services_.runInBackground, [this, alive = std::weak_ptr<bool>(alive_), number = request.number,
                                             held = request.held, name = nameOf(request.path),
                                             serve = services_.serveHandedFile, stop = services_.stopServingHandedFile,
                                             &mainQueue = services_.mainQueue] {
        const auto stamp = held->now();
        if (alive.expired())
            return;
        auto served = stamp && serve ? serve(held->duplicate(), name) : std::nullopt;
        const auto after = held->now();
        if (served && after != stamp) {
            stop(*served);
            served.reset();
        }
        mainQueue.post([this, alive, number, stamp, after, served, stop] {
            if (!alive.lock() || !isCurrent(number)) {
                if (served)
                    stop(*served);
                return;
            }
            if (served) {
                handOver(*served, *stamp, true);
            } else if (stamp && after != stamp) {
                waitForChange(after);
            } else {
                APPLOGW("not cast again: %s cannot be served", request_->path.c_str());
                finish();
            }
        });
    });
}

void LocalCast::watchLater() {
    Request& request = *request_;
    request.look = services_.mainQueue.postAfter(
        services_.limits.changingFileLook, [this, alive = std::weak_ptr<bool>(alive_), number = request.number] {
            if (alive.lock() && isCurrent(number))
                look();
        });
}

void LocalCast::watched(const std::optional<FileStamp>& now) {
    Request& request = *request_;
    if (changesWhatWasHanded(request.handed->stamp, now)) {
        // Grown or cut: once it stops changing the TV gets it as it is then.
        request.handed->changed = true;
        if (port_)
            request.underWay = port_->handOverUnderWay();
        waitForChange(now);
        return;
    }
    // Its rest goes on: the next change measures the pause from the last.
    request.wait.watched();
    watchLater();
}

// --- the hand-over ----------------------------------------------------------

ServingLease LocalCast::servingLease(const std::string& servedPath) const {
    return ServingLease([stop = services_.stopServingHandedFile, servedPath] {
        if (stop)
            stop(servedPath);
    });
}

void LocalCast::handOver(const std::string& servedPath, std::optional<FileStamp> stamp, bool again) {
    Request& request = *request_;
    // Whatever way it was chosen, the file goes to the TV one way: held
    // open, served under a name nobody can guess, and only while the TV has
    // it (the session ends the lease when the TV is given anything else, is
    // stopped or disconnected).
    ServingLease lease = servingLease(servedPath);
    if (!connectedOrTold())
        return;
    const auto cast = localmedia::CastRequest::make(request.kind, request.address, servedPath, request.track);
    const auto url = services_.urlFor ? services_.urlFor(cast.servedPath) : std::nullopt;
    if (!url) {
        APPLOGW("not cast: the web server does not serve %s", cast.servedPath.c_str());
        finish();
        return;
    }
    port_->localMediaChosen(cast.isImage);
    // A file handed over anew is the same cast: it was hinted once.
    if (!again && !cast.isImage && services_.settings.boolValue(setting::kPlaybar))
        tell(Notice::Playbar);
    // Anew after the TV was sent it: it goes on from where it was.
    const bool goesOn = again && request.handed && request.handed->sent;
    const std::uint64_t number = ++request.handOvers;
    request.waiting = false;
    if (std::exchange(request.showsProgress, false))
        progress(0);
    if (stamp) {
        request.handed = Handed{number, *stamp, false};
        // Looked at for as long as the TV has it: whatever ends that (another
        // source, a stop, a disconnect) ends the looks.
        lease = ServingLease::joined(std::move(lease),
                                     ServingLease([this, alive = std::weak_ptr<bool>(alive_), request = request.number,
                                                   number] {
                                         if (alive.lock())
                                             handedEnded(request, number);
                                     }));
    }
    HandOverOptions options = HandOverOptions::localMedia();
    options.keepsPosition = goesOn;
    options.stillWanted = [this, alive = std::weak_ptr<bool>(alive_), request = request.number, number] {
        return alive.lock() && stillWanted(request, number);
    };
    // The TV failed it, or took nothing of it for a whole bound: a cast the
    // user asked for that did not go, told as such.
    options.failed = [this, alive = std::weak_ptr<bool>(alive_), request = request.number] {
        if (!alive.lock() || !isCurrent(request))
            return;
        APPLOGW("not cast: the TV did not play %s", request_->address.c_str());
        tell(Notice::NotPlayable);
        finish();
    };
    // Handed over now: the session has it in flight from here.
    request.underWay = {};
    // No load question and no hold on the browser's found videos.
    if (port_->handOver(*url, cast.metadataJson, std::move(options), std::move(lease)))
        APPLOGI("casting %s", url->c_str());
    if (isCurrent(request.number) && request_->handed && request_->handed->number == number)
        watchLater();
}

bool LocalCast::stillWanted(std::uint64_t request, std::uint64_t handOver) {
    if (!isCurrent(request))
        return false;
    auto& handed = request_->handed;
    // A prepared item does not change; a file's hand-over is one of its own.
    if (!handed)
        return request_->kind != CastKind::File;
    if (handed->number != handOver)
        return false;
    // Known to have changed: its address would give the TV a file that is
    // no longer what it is. Once it stops changing the TV gets it whole.
    if (handed->changed) {
        handed->withheld = true;
        return false;
    }
    handed->sent = true;
    return true;
}

void LocalCast::handedEnded(std::uint64_t request, std::uint64_t handOver) {
    if (!isCurrent(request) || !request_->handed || request_->handed->number != handOver)
        return;
    // Withheld for its change: it is handed over once that stops.
    if (request_->handed->withheld)
        return;
    // The TV has it no more: nothing is looked at or handed over again.
    request_->handed.reset();
    finish();
}

void LocalCast::openBrowser() {
    if (port_)
        port_->openBrowser();
}

void LocalCast::clearCache() {
    TIDELINK_MAIN_THREAD_ONLY();
    // Nothing asked before goes on; stopped, the TV has nothing of ours to
    // be served.
    endRequest("the cache was cleared");
    if (port_)
        port_->stopCastMedia();
    services_.preparer.clearCache();
    progress(0);
}

} // namespace orbelle::app
