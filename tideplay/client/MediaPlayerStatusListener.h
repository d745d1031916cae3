#pragma once

#include "tideplay/client/MediaPlayerStatus.h"

#include <cstdint>

namespace tideplay {

// Told of every status a TV pushes, on the player's own serial queue.
class MediaPlayerStatusListener {
public:
    virtual ~MediaPlayerStatusListener() = default;
    virtual void onStatusChange(const MediaPlayerStatus& status, int64_t positionMs) = 0;
};

} // namespace tideplay
