#pragma once

#include "localmedia/LocalMediaLimits.h"
#include "localmedia/MediaProbe.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tidelink::base {
class MainQueue;
}

namespace orbelle::localmedia {

class ImageConverter;

// Prepares one item at a time for the TV in the cache folder
// "videos/cache" of the documents folder: "<id>.tmp" while it works, then
// "<id>.mp4" or "<id>.jpg". The job runs on a thread of its own; its
// progress and its end arrive on the main queue. A failed or cancelled job
// leaves no ".tmp" behind, and stale ones from an earlier run are removed
// when the preparer is made. Main thread only.
class MediaPreparer {
public:
    struct Item {
        // [A-Za-z0-9_-]{1,64}: it becomes a file name in a served folder.
        std::string id;
        std::string path;
        // The name extension that decides the plan ("MOV", "mp4", "jpg").
        std::string extension;
    };

    enum class Outcome {
        Prepared,
        // ffprobe failed, no track, or the image could not be read.
        NotPlayable,
        // A transcode that failed by itself (protected or broken content).
        TranscodeGaveUp,
        // A copy or audio export that failed.
        Failed,
    };

    using ProgressHandler = std::function<void(double fraction)>;
    using DoneHandler = std::function<void(Outcome outcome)>;

    MediaPreparer(std::string documents, ImageConverter& images, tidelink::base::MainQueue& mainQueue,
                  LocalMediaLimits limits);
    // Cancels a running job.
    ~MediaPreparer();
    MediaPreparer(const MediaPreparer&) = delete;
    MediaPreparer& operator=(const MediaPreparer&) = delete;

    std::string cacheFolder() const;
    // "<id>.mp4" or "<id>.jpg" is in the cache.
    bool isEncoded(const std::string& id) const;
    // "<id>.tmp" is in the cache.
    bool isEncoding(const std::string& id) const;
    // A job runs (from prepare until its end is delivered or it is cancelled).
    bool isBusy() const;

    // Starts the job; false (and nothing happens) while one runs or for an
    // unsafe id. The handlers run on the main queue; neither runs after
    // cancel().
    bool prepare(Item item, ProgressHandler onProgress, DoneHandler onDone);
    // Ends the running job (SIGTERM, SIGKILL after the grace time) and
    // returns once its helper is reaped and its ".tmp" removed.
    void cancel();
    // Cancels, then deletes "videos/cache" and "Inbox" of the documents
    // folder with everything in them.
    void clearCache();

private:
    struct Shared;

    void run(std::shared_ptr<Shared> shared, std::uint64_t generation, Item item);
    void finishThread();

    std::string documents_;
    ImageConverter& images_;
    tidelink::base::MainQueue& mainQueue_;
    LocalMediaLimits limits_;
    std::shared_ptr<Shared> shared_;
    std::thread worker_;
};

} // namespace orbelle::localmedia
