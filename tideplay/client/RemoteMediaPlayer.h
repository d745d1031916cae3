#pragma once

// The application's handle on one TV player. name(), uniqueIdentifier()
// and addresses() answer at once; every other operation returns a task at
// once that completes later on the player's own serial queue.

#include "tideplay/client/MediaPlayerInfo.h"
#include "tideplay/client/MediaPlayerStatus.h"
#include "tideplay/client/MediaPlayerStatusListener.h"
#include "sdk/cpp/base/Task.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tideplay {

// Answers come as the base layer's one-shot tasks.
using tidelink::base::Task;

class RemoteMediaPlayer {
public:
    virtual ~RemoteMediaPlayer() = default;

    // The device's friendly name, or its uuid when that is empty.
    virtual std::string name() const = 0;
    // The device uuid.
    virtual std::string uniqueIdentifier() const = 0;
    // The numeric IPv4 addresses of the device's routes, as discovery last
    // reported them: where the TV fetches from.
    virtual std::vector<std::string> addresses() const = 0;

    virtual Task<double> getVolume() = 0;
    virtual Task<void> setVolume(double volume) = 0;
    virtual Task<bool> isMute() = 0;
    virtual Task<void> setMute(bool mute) = 0;
    virtual Task<int64_t> getPosition() = 0;
    virtual Task<int64_t> getDuration() = 0;
    virtual Task<MediaPlayerStatus> getStatus() = 0;
    virtual Task<bool> isMimeTypeSupported(const std::string& mimeType) = 0;
    virtual Task<void> pause() = 0;
    virtual Task<void> play() = 0;
    virtual Task<void> stop() = 0;
    // Mode 0 seeks to an absolute position, any other mode by an offset.
    virtual Task<void> seekToPosition(int64_t positionMs, uint32_t mode) = 0;
    virtual Task<void> setMediaSource(const std::string& url, const std::string& metaData, bool autoPlay,
                                      bool playInBackground) = 0;
    virtual Task<void> addStatusListener(std::shared_ptr<MediaPlayerStatusListener> listener) = 0;
    virtual Task<void> removeStatusListener(std::shared_ptr<MediaPlayerStatusListener> listener) = 0;
    // Intervals under 1000 ms are sent as 1000.
    virtual Task<void> setPositionUpdateInterval(int64_t intervalMs) = 0;
    virtual Task<void> sendCommand(const std::string& command) = 0;
    virtual Task<void> setPlayerStyle(const std::string& style) = 0;
    virtual Task<MediaPlayerInfo> getMediaInfo() = 0;
};

} // namespace tideplay
