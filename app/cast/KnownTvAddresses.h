#pragma once

// The addresses of every TV the player search found in this run, as each
// reported them whenever it was found: a TV stays one for the stream proxy
// and the master reader after it is lost, left or deselected, and after it
// changed its routes. Any thread.

#include "tideplay/client/PlayerDiscoveryListener.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orbelle::app {

class KnownTvAddresses final : public tideplay::PlayerDiscoveryListener {
public:
    void deviceDiscovered(std::shared_ptr<tideplay::RemoteMediaPlayer> player) override;
    void deviceLost(std::shared_ptr<tideplay::RemoteMediaPlayer>) override {}

    // In the order first reported, each once.
    std::vector<std::string> all() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> addresses_;
};

} // namespace orbelle::app
