#pragma once

#include <chrono>
#include <cstddef>

namespace orbelle::localmedia {

// The component's limits and time-outs; tests shrink them.
struct LocalMediaLimits {
    // Items listed per source, newest first.
    std::size_t maxListedItems = 10000;
    // A cancelled helper gets SIGTERM, then SIGKILL this much later.
    std::chrono::milliseconds killGrace{2000};
    // ffprobe, and one thumbnail's ffmpeg, are killed after this long.
    std::chrono::milliseconds probeTime{10000};
    // Prepared images fit in this box.
    int imageWidth = 1920;
    int imageHeight = 1080;
    // Thumbnails fit in a square of this side.
    int thumbnailSide = 256;
    // Standard error of a helper kept for the log (its tail).
    std::size_t keptErrorBytes = 4096;
    // A file from outside that changed while it was read (a download still
    // finishing) is looked at this often, read again once it stayed the
    // same this long, and called still being written once this much of
    // looking did not see it stop.
    std::chrono::milliseconds changingFileLook{250};
    std::chrono::milliseconds changingFileQuiet{1000};
    std::chrono::milliseconds changingFileWait{12000};
};

} // namespace orbelle::localmedia
