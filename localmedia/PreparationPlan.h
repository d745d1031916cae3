#pragma once

#include "localmedia/MediaProbe.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbelle::localmedia {

// How one item becomes something the TV plays: decided from its name
// extension and what ffprobe found; the ffmpeg arguments follow from it.
struct PreparationPlan {
    enum class Kind {
        // Converted to JPEG (by the image converter, not by ffmpeg).
        Image,
        // H.264 High and AAC stereo in MPEG-4.
        Transcode,
        // Already MPEG-4: the streams copied.
        Remux,
        // An MP3 without video: the audio copied into Core Audio Format.
        AudioCopy,
        // Any other audio: AAC 128k in an iPod MPEG-4 file.
        AudioEncode,
        NotPlayable,
    };

    Kind kind = Kind::NotPlayable;
    // Output size of a transcode.
    int width = 0;
    int height = 0;

    // Image extensions decide at once; everything else needs the probe
    // (none: ffprobe failed).
    static PreparationPlan decide(std::string_view extension, const std::optional<ProbeResult>& probe);
    // The transcode's output size: portrait h*(h/w) x h, each side rounded
    // to the nearest even number (H.264 High with yuv420p needs even sides).
    static std::pair<int, int> transcodeSize(int width, int height, bool quarterTurn);
    // "jpg", "jpeg", "png", "gif", "heic", "heif", in any case.
    static bool isImageExtension(std::string_view extension);

    // The whole ffmpeg argument vector, program first; empty for Image and
    // NotPlayable.
    std::vector<std::string> ffmpegArguments(const std::string& input, const std::string& output) const;
};

} // namespace orbelle::localmedia
