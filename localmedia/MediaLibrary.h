#pragma once

#include "localmedia/LocalMediaLimits.h"
#include "localmedia/MediaItem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbelle::localmedia {

// The user's Pictures, Videos and Music folders as the screen's three
// sources: Photos lists the images and videos of Pictures, Videos the videos
// of Videos, Music the audio of Music. Each folder is read recursively
// without hidden entries or symbolic links to folders, chosen by name
// extension, newest first. Safe from any thread (it only reads).
class MediaLibrary {
public:
    struct Folders {
        std::string pictures;
        std::string videos;
        std::string music;
    };

    enum class Access { Readable, Denied };

    struct Listing {
        Access access = Access::Readable;
        std::vector<MediaItem> items;
    };

    MediaLibrary(Folders folders, LocalMediaLimits limits);

    // A missing folder is an empty, readable source.
    Listing list(MediaSource source) const;
    const std::string& folderOf(MediaSource source) const;
    // The source whose folder holds the path, if any.
    std::optional<MediaSource> sourceHolding(const std::string& path) const;

    // The first 16 lower-case hex digits of SHA-256 over the path, size and
    // modification time.
    static std::string itemId(const std::string& path, std::uintmax_t size, std::int64_t modified);
    // The item's address for its source.
    static std::string addressOf(MediaSource source, std::string_view extension, std::string_view id);

private:
    Folders folders_;
    LocalMediaLimits limits_;
};

} // namespace orbelle::localmedia
