#pragma once

#include "tideplay/client/RemoteMediaPlayer.h"
#include "tideplay/client/RemoteServiceDiscoveryListener.h"

#include <memory>

namespace tideplay {

// What the application hears about TV players. Called on the stack's
// threads; an implementation moves its own work to its own queue.
class PlayerDiscoveryListener : public RemoteServiceDiscoveryListener<RemoteMediaPlayer> {
public:
    // A player was found, or its endpoint changed. A device found again is
    // reported with the same player object.
    virtual void deviceDiscovered(std::shared_ptr<RemoteMediaPlayer> player) = 0;
    virtual void deviceLost(std::shared_ptr<RemoteMediaPlayer> player) = 0;
    // Nothing raises it; kept so listeners can be written against the full
    // protocol.
    virtual void discoveryFailure() {}

private:
    void found(std::shared_ptr<RemoteMediaPlayer> player) final { deviceDiscovered(std::move(player)); }
    void lost(std::shared_ptr<RemoteMediaPlayer> player) final { deviceLost(std::move(player)); }
};

} // namespace tideplay
