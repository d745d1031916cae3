/*
 * Switches the bottom bar between the playback bar and the found-video row through the Hooks, and
 * keeps a one-second refresh timer running while the playback bar shows.
 */
#include "ui/cast/BottomToolbar.h"

namespace orbelle::ui {
namespace {

constexpr std::chrono::seconds kOneSecond{1};

} // namespace

BottomToolbar::BottomToolbar(Hooks& hooks, tidelink::base::MainQueue& queue)
    : hooks_(hooks), queue_(queue), alive_(std::make_shared<bool>(true)) {}

BottomToolbar::~BottomToolbar() {
    stopRefresh();
}

void BottomToolbar::stopRefresh() {
    if (refreshTimer_ != tidelink::base::MainQueue::kNoTimer)
        queue_.cancel(refreshTimer_);
    refreshTimer_ = tidelink::base::MainQueue::kNoTimer;
}

void BottomToolbar::later(std::function<void()> job) {
    std::weak_ptr<bool> alive = alive_;
    queue_.postAfter(kOneSecond, [alive, job = std::move(job)] {
        if (alive.lock())
            job();
    });
}

void BottomToolbar::updateTableViewPrepare() {
    // Cancelling first keeps at most one refresh timer alive across repeated calls.
    stopRefresh();
    const bool loaded = hooks_.isMediaLoaded();
    if (loaded) {
        hooks_.registerRemoteCommands();
        hooks_.playSilentPlayer();
        // The silent player starts at once and is paused a second later if the TV then reports
        // state 4.
        later([this] {
            if (hooks_.mediaState() == kPausedState)
                hooks_.pauseSilentPlayer();
        });
    } else {
        hooks_.unregisterRemoteCommands();
        hooks_.pauseSilentPlayer();
    }
    if (hooks_.playbarEnabled() && loaded) {
        refreshTimer_ = queue_.postEvery(kOneSecond, [this] { hooks_.refreshPlaybackBar(); });
        hooks_.showPlaybackBar(hooks_.streamDuration() == 0);
    } else {
        hooks_.clearToolbarItems();
        // The row goes in after a second, and updateTableViewNeu checks again, so the row stays
        // out if media loaded meanwhile with the playbar on.
        later([this] { updateTableViewNeu(); });
    }
    hooks_.updateNowPlaying();
}

void BottomToolbar::updateTableViewNeu() {
    if (hooks_.playbarEnabled() && hooks_.isMediaLoaded())
        return;
    hooks_.showFoundVideoRow();
}

} // namespace orbelle::ui
