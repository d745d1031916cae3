#include "app/cast/KnownTvAddresses.h"

#include <algorithm>

namespace orbelle::app {

void KnownTvAddresses::deviceDiscovered(std::shared_ptr<tideplay::RemoteMediaPlayer> player) {
    if (!player)
        return;
    // Read before the lock: the player has a lock of its own.
    const std::vector<std::string> reported = player->addresses();
    std::lock_guard lock(mutex_);
    for (const std::string& address : reported) {
        if (!address.empty() && std::find(addresses_.begin(), addresses_.end(), address) == addresses_.end())
            addresses_.push_back(address);
    }
}

std::vector<std::string> KnownTvAddresses::all() const {
    std::lock_guard lock(mutex_);
    return addresses_;
}

} // namespace orbelle::app
