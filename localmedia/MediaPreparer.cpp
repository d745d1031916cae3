/*
 * Runs one preparation job at a time on a worker thread and reports to the main queue. prepare
 * claims the Shared state under its mutex and starts a worker. The worker probes the file, picks a
 * PreparationPlan and writes either a JPEG through the image converter or ffmpeg's output into
 * "<id>.tmp", renaming it to its final name on success. Each message from the worker passes
 * through the main queue and is dropped unless its stamped generation is still current. cancel
 * bumps the generation and joins the worker, which silences a job at once.
 */
#include "localmedia/MediaPreparer.h"

#include "localmedia/CastRequest.h"
#include "localmedia/ImageConverter.h"
#include "localmedia/PreparationPlan.h"
#include "localmedia/Subprocess.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/MainQueue.h"
#include "sdk/cpp/base/ThreadName.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>

namespace orbelle::localmedia {

namespace fs = std::filesystem;

namespace {
constexpr char kLogTag[] = "localmedia";

// Makes each missing folder, without making missing parents of the first.
bool makeFolder(const std::string& path) {
    // Makes one level only, owner-only; an existing path counts only if it is a folder, so a file
    // in the way fails.
    if (::mkdir(path.c_str(), 0700) == 0)
        return true;
    std::error_code error;
    return errno == EEXIST && fs::is_directory(path, error);
}

// Labels for the log only; Remux logs as "copy".
const char* kindName(PreparationPlan::Kind kind) {
    switch (kind) {
    case PreparationPlan::Kind::Image:
        return "image";
    case PreparationPlan::Kind::Transcode:
        return "transcode";
    case PreparationPlan::Kind::Remux:
        return "copy";
    case PreparationPlan::Kind::AudioCopy:
        return "audio copy";
    case PreparationPlan::Kind::AudioEncode:
        return "audio export";
    case PreparationPlan::Kind::NotPlayable:
        return "not playable";
    }
    return "?";
}
} // namespace

struct MediaPreparer::Shared {
    std::mutex mutex;
    // Moves on at each job and each cancel: what an older job posts is dropped.
    std::uint64_t generation = 0;
    // True from a successful prepare until the outcome is delivered on the main queue or cancel
    // runs.
    bool busy = false;
    // Points at the worker's stack Subprocess only while ffmpeg runs; it is set and cleared under
    // the mutex, so cancel reaches it only while it lives.
    Subprocess* running = nullptr;
    // Set by cancel and cleared by the next prepare; the worker reads it to stop a helper it has
    // not yet started and to discard its output.
    bool cancelled = false;
};

MediaPreparer::MediaPreparer(std::string documents, ImageConverter& images, tidelink::base::MainQueue& mainQueue,
                             LocalMediaLimits limits)
    : documents_(std::move(documents)), images_(images), mainQueue_(mainQueue), limits_(limits),
      shared_(std::make_shared<Shared>()) {
    std::error_code error;
    // Removes ".tmp" files left by a run that ended mid-job; a missing cache folder leaves nothing
    // to do, and any error ends the sweep.
    for (fs::directory_iterator it(cacheFolder(), error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".tmp")
            fs::remove(it->path(), error);
}

MediaPreparer::~MediaPreparer() { cancel(); }

std::string MediaPreparer::cacheFolder() const { return documents_ + "/videos/cache"; }

bool MediaPreparer::isEncoded(const std::string& id) const {
    std::error_code error;
    return fs::exists(cacheFolder() + "/" + id + ".mp4", error) || fs::exists(cacheFolder() + "/" + id + ".jpg", error);
}

bool MediaPreparer::isEncoding(const std::string& id) const {
    std::error_code error;
    return fs::exists(cacheFolder() + "/" + id + ".tmp", error);
}

bool MediaPreparer::isBusy() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->busy;
}

bool MediaPreparer::prepare(Item item, ProgressHandler onProgress, DoneHandler onDone) {
    // Refuses an empty path or an id that CastRequest::itemId does not give back unchanged, before
    // any state changes.
    if (item.path.empty() || CastRequest::itemId("=" + item.id) != item.id)
        return false;
    std::uint64_t generation;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->busy)
            return false;
        shared_->busy = true;
        shared_->cancelled = false;
        generation = ++shared_->generation;
    }
    // busy was false, so the previous worker has either posted its outcome as its last act or been
    // joined by cancel; this join waits at most for it to unwind.
    finishThread();
    // A failure is only logged, and the job then ends through its failing write and outcome.
    if (!makeFolder(documents_ + "/videos") || !makeFolder(cacheFolder())) {
        TPLOGW("cannot make the cache folder %s", cacheFolder().c_str());
    }
    std::error_code error;
    // Clears a leftover ".tmp" for this id so that isEncoding reflects only this job.
    fs::remove(cacheFolder() + "/" + item.id + ".tmp", error);

    // The job's own state: the handlers and the queue they run on.
    struct Deliveries {
        ProgressHandler onProgress;
        DoneHandler onDone;
    };
    auto deliveries = std::make_shared<Deliveries>(Deliveries{std::move(onProgress), std::move(onDone)});
    std::weak_ptr<Shared> weak = shared_;
    auto& queue = mainQueue_;
    // Called on the worker; the message it posts checks, on the main queue, that this job is still
    // current and busy before any handler runs.
    auto post = [weak, generation, deliveries, &queue](std::optional<double> progress, std::optional<Outcome> outcome) {
        queue.post([weak, generation, deliveries, progress, outcome] {
            auto shared = weak.lock();
            if (!shared)
                return;
            {
                std::lock_guard lock(shared->mutex);
                if (shared->generation != generation || !shared->busy)
                    return;
                // busy is cleared before onDone runs, so onDone may start the next prepare.
                if (outcome)
                    shared->busy = false;
            }
            if (progress && deliveries->onProgress)
                deliveries->onProgress(*progress);
            if (outcome && deliveries->onDone)
                deliveries->onDone(*outcome);
        });
    };

    // The worker uses this for the cache folder, limits and converter; the destructor's cancel
    // joins it before those go away.
    worker_ = std::thread([this, item = std::move(item), post, shared = shared_] {
        tidelink::base::setCurrentThreadName("media prepare");
        std::optional<Outcome> outcome;
        const std::string tmp = cacheFolder() + "/" + item.id + ".tmp";
        std::optional<ProbeResult> probe;
        if (!PreparationPlan::isImageExtension(item.extension))
            probe = MediaProbe::probe(item.path, limits_);
        const auto plan = PreparationPlan::decide(item.extension, probe);
        TPLOGI("preparing %s (%s)", item.id.c_str(), kindName(plan.kind));
        std::string finalName;
        switch (plan.kind) {
        case PreparationPlan::Kind::NotPlayable:
            outcome = Outcome::NotPlayable;
            break;
        case PreparationPlan::Kind::Image:
            finalName = cacheFolder() + "/" + item.id + ".jpg";
            outcome = images_.convertToJpeg(item.path, tmp, limits_.imageWidth, limits_.imageHeight)
                          ? Outcome::Prepared
                          : Outcome::NotPlayable;
            break;
        case PreparationPlan::Kind::Transcode:
        case PreparationPlan::Kind::Remux:
        case PreparationPlan::Kind::AudioCopy:
        case PreparationPlan::Kind::AudioEncode: {
            finalName = cacheFolder() + "/" + item.id + ".mp4";
            // Without a known duration no fraction can be worked out, and only the final 1.0 is
            // reported.
            const double duration = probe && probe->duration ? *probe->duration : 0.0;
            Subprocess ffmpeg(plan.ffmpegArguments(item.path, tmp), limits_);
            {
                std::lock_guard lock(shared->mutex);
                // A cancel that came before the helper was registered found nothing to stop, so
                // the helper is marked cancelled before it starts.
                if (shared->cancelled)
                    ffmpeg.cancel();
                shared->running = &ffmpeg;
            }
            double shown = 0;
            const auto result = ffmpeg.run([&](std::string_view line) {
                constexpr std::string_view kTime = "out_time_us=";
                if (line == "progress=end") {
                    post(1.0, std::nullopt);
                    return;
                }
                if (!line.starts_with(kTime) || duration <= 0)
                    return;
                long long microseconds = 0;
                const auto value = line.substr(kTime.size());
                if (std::from_chars(value.data(), value.data() + value.size(), microseconds).ec != std::errc())
                    return;
                // For a 120-second file, out_time_us=30000000 gives 30e6 / 120e6 = 0.25; values
                // past the end are held at 1.
                const double fraction = std::clamp(static_cast<double>(microseconds) / (duration * 1e6), 0.0, 1.0);
                // Posts only steps of at least half a percent, so one job sends about two hundred
                // progress messages at most.
                if (fraction - shown >= 0.005) {
                    shown = fraction;
                    post(fraction, std::nullopt);
                }
            });
            {
                std::lock_guard lock(shared->mutex);
                shared->running = nullptr;
            }
            if (result.succeeded) {
                outcome = Outcome::Prepared;
            } else {
                if (!result.cancelled)
                    TPLOGW("preparing %s failed (exit %d, signal %d): %s", item.id.c_str(), result.exitStatus,
                           result.signal, result.errorTail.c_str());
                // Only a failed transcode is TranscodeGaveUp; a failed copy or audio export is
                // Failed, and a cancelled run also ends here.
                outcome = plan.kind == PreparationPlan::Kind::Transcode ? Outcome::TranscodeGaveUp : Outcome::Failed;
            }
            break;
        }
        }
        std::error_code error;
        bool cancelled;
        {
            std::lock_guard lock(shared->mutex);
            // Read once under the lock so that the rename and the removal agree on whether the job
            // was cancelled.
            cancelled = shared->cancelled;
        }
        if (*outcome == Outcome::Prepared && !cancelled) {
            // The final name appears only once the whole file is written, so isEncoded never sees
            // a partial file.
            fs::rename(tmp, finalName, error);
            if (error) {
                TPLOGW("cannot rename %s: %s", tmp.c_str(), error.message().c_str());
                outcome = Outcome::Failed;
            }
        }
        // Any failure or cancel, including a failed rename, deletes the ".tmp".
        if (*outcome != Outcome::Prepared || cancelled)
            fs::remove(tmp, error);
        TPLOGI("prepared %s: %d%s", item.id.c_str(), static_cast<int>(*outcome), cancelled ? " (cancelled)" : "");
        // The outcome is always posted, but after a cancel the generation no longer matches and
        // the message is dropped.
        post(std::nullopt, outcome);
    });
    return true;
}

void MediaPreparer::finishThread() {
    if (worker_.joinable())
        worker_.join();
}

void MediaPreparer::cancel() {
    {
        std::lock_guard lock(shared_->mutex);
        // Bumping the generation drops every message already queued for the old job.
        ++shared_->generation;
        shared_->busy = false;
        shared_->cancelled = true;
        if (shared_->running)
            shared_->running->cancel();
    }
    // An image conversion is not interrupted, so this join waits for it to finish.
    finishThread();
}

void MediaPreparer::clearCache() {
    cancel();
    std::error_code error;
    // cancel comes first so that no worker is still writing into the folders being removed.
    fs::remove_all(cacheFolder(), error);
    fs::remove_all(documents_ + "/Inbox", error);
}

} // namespace orbelle::localmedia
