#pragma once

#include <cstdint>
#include <string>

namespace orbelle::localmedia {

// The three sources of the screen, numbered as the screen counts them.
enum class MediaSource { Photos = 0, Videos = 1, Music = 2 };

// One file of a source.
struct MediaItem {
    std::string path;
    // The item's address: "assets-library://asset/asset.<EXT>?id=<id>&ext=<EXT>"
    // in Photos, "ipod-library://item/item.<ext>?id=<id>" in Videos and Music.
    std::string address;
    std::string id;
    // The name extension as the file has it.
    std::string extension;
    // The file name, for the cell's title.
    std::string name;
    bool isImage = false;
    bool isVideo = false;
    std::uintmax_t size = 0;
    // Nanoseconds since the epoch.
    std::int64_t modified = 0;
};

} // namespace orbelle::localmedia
