#pragma once

#include "localmedia/LocalMediaLimits.h"
#include "localmedia/MediaItem.h"
#include "localmedia/MediaProbe.h"

#include <chrono>
#include <optional>
#include <string>

namespace orbelle::localmedia {

class ImageConverter;

// Small JPEG pictures of items, cached by item id in a folder of their own
// ($XDG_CACHE_HOME/orbelle/thumbnails): a video's frame at one second, a
// song's attached picture, an image through the image converter. Blocking;
// for a worker thread.
class Thumbnailer {
public:
    Thumbnailer(std::string folder, ImageConverter& images, LocalMediaLimits limits);

    std::string pathFor(const std::string& id) const;
    // The cached thumbnail, made first when missing; none when the item has
    // no picture (a song without cover art) or it cannot be made.
    std::optional<std::string> thumbnail(const MediaItem& item, const std::optional<ProbeResult>& probe);

private:
    bool runFfmpeg(std::vector<std::string> args);

    std::string folder_;
    ImageConverter& images_;
    LocalMediaLimits limits_;
};

} // namespace orbelle::localmedia
