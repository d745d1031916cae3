#include "app/cast/HandOver.h"

#include "tideplay/client/MediaPlayerStatus.h"

#include <utility>

namespace orbelle::app {

HandOver::HandOver(tidelink::base::MainQueue& queue, std::uint64_t number, HandOverOptions options,
                   std::optional<Resume> resume)
    : queue_(queue), number_(number), options_(std::move(options)), resume_(resume) {}

HandOver::~HandOver() { queue_.cancel(timer_); }

bool HandOver::settledBy(int tvState) const {
    switch (tvState) {
    case tideplay::NO_MEDIA:
    case tideplay::DONE:
    case tideplay::ERROR:
    case tideplay::PLAYING:
    case tideplay::PAUSED:
    case tideplay::SEEKING:
        return true;
    case tideplay::READY_TO_PLAY:
        return !autoPlay();
    default:
        return false;
    }
}

bool HandOver::inTheWorks(int tvState) const {
    return tvState == tideplay::PREPARING_MEDIA || (tvState == tideplay::READY_TO_PLAY && autoPlay());
}

void HandOver::after(std::chrono::milliseconds delay, std::function<void()> job) {
    queue_.cancel(timer_);
    // The timer goes with the hand-over, so the job never outlives it.
    timer_ = queue_.postAfter(delay, [this, job = std::move(job)] {
        timer_ = tidelink::base::MainQueue::kNoTimer;
        job();
    });
}

} // namespace orbelle::app
