#pragma once

#include "localmedia/LocalMediaLimits.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbelle::localmedia {

// What ffprobe tells of one media file.
struct ProbeResult {
    // A video stream that is not an attached picture (cover art).
    bool hasVideo = false;
    bool hasAudio = false;
    // The first such video stream's coded size.
    int width = 0;
    int height = 0;
    // Shown turned by a quarter turn (rotation of +-90 degrees).
    bool quarterTurn = false;
    // Seconds; none when ffprobe says "N/A" or nothing.
    std::optional<double> duration;
    // An attached picture (a song's cover) is there.
    bool hasCoverArt = false;
    std::string title;
    std::string artist;
};

// Runs `ffprobe -v error -print_format json -show_format -show_streams` and
// reads its answer.
class MediaProbe {
public:
    // None when the text is not ffprobe's JSON answer.
    static std::optional<ProbeResult> parse(std::string_view json);
    // None when ffprobe fails, runs out of time or is not there.
    static std::optional<ProbeResult> probe(const std::string& path, const LocalMediaLimits& limits);
    // The argument vector for a file.
    static std::vector<std::string> arguments(const std::string& path);
    // Something a TV can show or play: ffprobe read the file and found a
    // picture, video or sound stream in it (text, subtitles or unreadable
    // bytes are none of these).
    static bool isMedia(const std::optional<ProbeResult>& probe);
};

} // namespace orbelle::localmedia
