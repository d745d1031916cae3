#pragma once

#include "app/cast/CastRecord.h"
#include "tideplay/client/MediaPlayerInfo.h"
#include "tideplay/client/MediaPlayerStatus.h"
#include "tideplay/client/RemoteMediaPlayer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orbelle::app {

// The browser screen's cast connection: the found TVs, the selected one and
// what it last reported. The cast session owns it and alone changes it;
// everything else reads it (CastSession::state). Owned by the main queue.
struct CastState {
    // The players discovery reported, in the order reported.
    std::vector<std::shared_ptr<tideplay::RemoteMediaPlayer>> devices;
    // Selected before it is connected; empty when none.
    std::shared_ptr<tideplay::RemoteMediaPlayer> selectedPlayer;
    // The status listener was added to the selected TV.
    bool isConnected = false;
    std::optional<tideplay::MediaPlayerStatus> mediaPlayerStatus;
    // The player state of the last status (0 no media ... 7 error).
    std::int32_t mediaState = 0;
    // Its metadata text is the cast metadata JSON.
    std::optional<tideplay::MediaPlayerInfo> mediaPlayerInfo;
    // Seconds; -1 is no value, a duration of 0 is a live stream.
    double streamPosition = -1;
    double streamDuration = -1;
    // A pushed position arrived since the last one-second redraw.
    bool isStreamPositionUpdated = false;
    bool isSplashLoaded = false;
    // While set, a found video cannot be picked.
    bool isSplashLoading = false;
    // Set between stopping the TV and handing it a new source: the next
    // DONE is ignored once.
    bool stopWorkaround = false;
    // The found video cast and its retries; none before a pick and after
    // it was forgotten.
    std::optional<CastRecord> record;
    bool pendingUpdate = false;
    // Device-check answers still outstanding.
    std::uint64_t checkCount = 0;
    bool isShowingConnectionError = false;
};

} // namespace orbelle::app
