#pragma once

#include <cstdint>
#include <string>

namespace orbelle::app {

// What the desktop's media controls show of the TV's media: a plain value
// the browser screen hands to the MPRIS service whenever it changes.
struct NowPlaying {
    // The lock-screen commands are registered (media is loaded on the TV).
    bool commandsRegistered = false;
    // Media is loaded on the TV: a track exists.
    bool loaded = false;
    // The player state of the last status (3 playing, 4 paused, 5 buffering).
    std::int32_t mediaState = 0;
    // Grows with every cast, so each cast is a new track.
    std::uint64_t castNumber = 0;
    // The "title" of the cast metadata; empty when absent.
    std::string album;
    // Seconds; -1 is no value, a duration of 0 is a live stream.
    double position = -1;
    double duration = -1;

    bool operator==(const NowPlaying&) const = default;
};

} // namespace orbelle::app
