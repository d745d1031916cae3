/*
 * Holds at most one status listener per player, along with the sid the TV was last told, and
 * decides when an add must send the callback again.
 */
#include "tideplay/client/StatusListenerList.h"

#include "sdk/cpp/base/Logger.h"

#include <algorithm>
#include <exception>

namespace {
constexpr char kLogTag[] = "RemotePlayerImpl";
}

namespace tideplay {

bool StatusListenerList::addNeedsCallback(const std::string& currentSid) const {
    // Example: a listener is held with sentSid "A" and the service was re-registered as "B", so
    // this returns true; after callbackAdded(l, "B") it returns false.
    return listeners_.empty() || sentSid_ != currentSid;
}

void StatusListenerList::callbackAdded(const Listener& listener, const std::string& sid) {
    sentSid_ = sid;
    // On a re-send the list is not empty, so only sentSid_ changes and the first listener stays in
    // place.
    if (listeners_.empty() && listener) {
        listeners_.push_back(listener);
        held_.store(true, std::memory_order_release);
    }
}

bool StatusListenerList::remove(const Listener& listener) {
    // Erase-remove compares shared_ptr identity; removing a listener that is not held leaves the
    // list unchanged.
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
    if (!listeners_.empty()) {
        return false;
    }
    held_.store(false, std::memory_order_release);
    sentSid_.clear();
    return true;
}

void StatusListenerList::deliver(const MediaPlayerStatus& status, int64_t positionMs) const {
    try {
        for (const auto& listener : listeners_) {
            listener->onStatusChange(status, positionMs);
        }
    } catch (const std::exception& e) {
        TPLOGE("Exception posting status update: %s", e.what());
    } catch (...) {
        TPLOGE("Exception posting status update: %s", "unknown exception");
    }
}

} // namespace tideplay
