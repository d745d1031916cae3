#pragma once

// Statuses a TV pushes to this process's status-callback service. Shared by
// every connection of its server, so it keeps no state: it converts and hands
// the status on.

#include "tideplay/client/MediaPlayerStatus.h"

#include "interfaces/player/SimplePlayerStatusCb.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tideplay {

class SimplePlayerStatusCbHandler : public SimplePlayerStatusCbIf {
public:
    // Hands a converted status to the player of a device uuid; false when
    // there is no such player.
    using Deliver = std::function<bool(const std::string& uuid, const MediaPlayerStatus& status, int64_t positionMs)>;

    explicit SimplePlayerStatusCbHandler(Deliver deliver) : deliver_(std::move(deliver)) {}
    ~SimplePlayerStatusCbHandler() override = default;

    void onStatusChanged(const std::string& deviceUuid, const SimplePlayerStatus& status,
                         const int64_t position) override;

private:
    Deliver deliver_;
};

} // namespace tideplay
