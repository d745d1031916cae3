#pragma once

#include "localmedia/LocalMediaLimits.h"
#include "localmedia/MediaItem.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tidelink::base {
class MainQueue;
}

namespace orbelle::localmedia {

class Thumbnailer;

// What a grid cell learns after the listing: duration, tags, thumbnail.
struct ItemDetails {
    std::size_t index = 0;
    std::optional<double> duration;
    std::string title;
    std::string artist;
    // Empty without a thumbnail.
    std::string thumbnail;
};

// Probes and makes thumbnails of a listing's items, one at a time on a
// thread of its own, newest first; each result arrives on the main queue.
// A new listing (or stop) ends the work on the old one: nothing of it
// arrives any more. Main thread only.
class ItemDetailsWorker {
public:
    using DetailsHandler = std::function<void(const ItemDetails&)>;

    ItemDetailsWorker(Thumbnailer& thumbnailer, tidelink::base::MainQueue& mainQueue, LocalMediaLimits limits);
    // Stops and joins.
    ~ItemDetailsWorker();
    ItemDetailsWorker(const ItemDetailsWorker&) = delete;
    ItemDetailsWorker& operator=(const ItemDetailsWorker&) = delete;

    void start(std::vector<MediaItem> items, DetailsHandler onDetails);
    void stop();

private:
    struct Run;

    void reapFinished();

    Thumbnailer& thumbnailer_;
    tidelink::base::MainQueue& mainQueue_;
    LocalMediaLimits limits_;
    std::shared_ptr<Run> current_;
    std::vector<std::pair<std::shared_ptr<Run>, std::thread>> threads_;
};

} // namespace orbelle::localmedia
