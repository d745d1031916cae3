#pragma once

#include <cstdint>

namespace orbelle::app {

// The commands the desktop's media controls send (the browser screen
// implements them). Main thread only. Each acts only while media is loaded.
class RemoteCommands {
public:
    virtual ~RemoteCommands() = default;
    virtual bool isMediaLoaded() const = 0;
    virtual bool isPlayingMedia() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void fastForward() = 0;
    virtual void rewind() = 0;
    // Moves the playback position by this many milliseconds.
    virtual void seekBy(std::int64_t milliseconds) = 0;
    // Moves the playback position to this second.
    virtual void seekTo(std::int64_t seconds) = 0;
    virtual void raise() = 0;
    virtual void quit() = 0;
};

} // namespace orbelle::app
