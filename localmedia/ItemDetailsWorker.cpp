/*
 * Runs one thread per listing. It probes each non-image item, asks the thumbnailer for a thumbnail
 * and posts the details to the main queue. A shared Run flag lets stop end both the loop and
 * results already queued. Threads of old runs stay listed until finished, then are joined at the
 * next start or in the destructor.
 */
#include "localmedia/ItemDetailsWorker.h"

#include "localmedia/MediaProbe.h"
#include "localmedia/Thumbnailer.h"
#include "sdk/cpp/base/MainQueue.h"
#include "sdk/cpp/base/ThreadName.h"

namespace orbelle::localmedia {

struct ItemDetailsWorker::Run {
    std::atomic<bool> stopped{false};
    std::atomic<bool> finished{false};
};

ItemDetailsWorker::ItemDetailsWorker(Thumbnailer& thumbnailer, tidelink::base::MainQueue& mainQueue,
                                     LocalMediaLimits limits)
    : thumbnailer_(thumbnailer), mainQueue_(mainQueue), limits_(limits) {}

ItemDetailsWorker::~ItemDetailsWorker() {
    // Stopping first lets the current loop break at its next check, so the joins wait at most for
    // the item in hand.
    stop();
    for (auto& [run, thread] : threads_)
        thread.join();
}

void ItemDetailsWorker::stop() {
    if (current_)
        current_->stopped = true;
    current_.reset();
}

void ItemDetailsWorker::reapFinished() {
    for (auto it = threads_.begin(); it != threads_.end();) {
        if (it->first->finished) {
            it->second.join();
            it = threads_.erase(it);
        } else {
            ++it;
        }
    }
}

void ItemDetailsWorker::start(std::vector<MediaItem> items, DetailsHandler onDetails) {
    stop();
    // Only runs marked finished are joined here; the run just stopped may still be busy and is
    // kept for a later reap.
    reapFinished();
    auto run = std::make_shared<Run>();
    current_ = run;
    // Shared so every posted result refers to one copy of the handler.
    auto handler = std::make_shared<DetailsHandler>(std::move(onDetails));
    std::thread thread([run, items = std::move(items), handler, this] {
        tidelink::base::setCurrentThreadName("media details");
        for (std::size_t index = 0; index < items.size() && !run->stopped; ++index) {
            const MediaItem& item = items[index];
            ItemDetails details;
            details.index = index;
            std::optional<ProbeResult> probe;
            if (!item.isImage) {
                probe = MediaProbe::probe(item.path, limits_);
                if (probe) {
                    details.duration = probe->duration;
                    details.title = probe->title;
                    details.artist = probe->artist;
                }
            }
            if (run->stopped)
                break;
            details.thumbnail = thumbnailer_.thumbnail(item, probe).value_or("");
            mainQueue_.post([run, handler, details] {
                // Checked again on the main thread: a result posted before stop, or before a newer
                // start, is dropped.
                if (!run->stopped && *handler)
                    (*handler)(details);
            });
        }
        run->finished = true;
    });
    threads_.emplace_back(run, std::move(thread));
}

} // namespace orbelle::localmedia
