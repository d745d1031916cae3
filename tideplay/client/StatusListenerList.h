#pragma once

// The status listener of one player and the callback record its TV was last
// given. Changed and delivered on the player's queue only; holdsListener()
// may be asked from any thread.
//
// The TV is sent addStatusCallback when no listener is held, or when the
// callback service was registered anew (a close and resume) since the TV was
// last told: otherwise a listener kept across a resume would wait for pushes
// to a service that no longer runs.

#include "tideplay/client/MediaPlayerStatusListener.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tideplay {

class StatusListenerList {
public:
    using Listener = std::shared_ptr<MediaPlayerStatusListener>;

    // Whether an add must send addStatusCallback for the callback service
    // whose sid is `currentSid`.
    bool addNeedsCallback(const std::string& currentSid) const;
    // The TV took the record of `sid`. The listener is stored only when none
    // is held: a player holds at most one.
    void callbackAdded(const Listener& listener, const std::string& sid);
    // Adds that need no callback keep the listener held first.

    // Drops the listener when it is the one held (by identity). Returns
    // whether the list is now empty, so the TV must be told to stop.
    bool remove(const Listener& listener);

    bool empty() const { return listeners_.empty(); }
    bool holdsListener() const { return held_.load(std::memory_order_acquire); }
    const std::string& sentSid() const { return sentSid_; }

    // Calls every listener in order with the same status; a listener that
    // throws ends this delivery only.
    void deliver(const MediaPlayerStatus& status, int64_t positionMs) const;

private:
    std::vector<Listener> listeners_;
    std::string sentSid_;
    std::atomic<bool> held_{false};
};

} // namespace tideplay
