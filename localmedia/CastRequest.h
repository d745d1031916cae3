#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orbelle::localmedia {

// The kind of the item being cast, numbered as the screen counts them.
enum class CastKind { PhotoAsset = 0, LibraryVideo = 1, LibraryMusic = 2, File = 3 };

// What the TV is handed for one item: the served path of the local web
// server (which makes it an address) and the cast metadata as compact JSON.
struct CastRequest {
    // A music item's tags.
    struct Track {
        std::string title;
        std::string artist;
    };

    // Where the web server serves the item's file while the TV has it,
    // "/handed/<token>/<name>", not yet percent-encoded.
    std::string servedPath;
    std::string metadataJson;
    bool isImage = false;

    static CastRequest make(CastKind kind, const std::string& address, std::string servedPath,
                            const std::optional<Track>& track = std::nullopt);
    // The file a library item is cast from, in the cache folder: its id
    // followed by ".jpg" for an image, else ".mp4"; none without a usable id.
    static std::optional<std::string> preparedName(const std::string& address);

    // The address, lower-cased, ends in an image extension.
    static bool isImageAddress(std::string_view address);
    // The text between the first "=" and the next "&" (or the end), when it
    // is a safe file name: [A-Za-z0-9_-]{1,64}.
    static std::optional<std::string> itemId(std::string_view address);
    // "file://" and the path, percent-encoded where a URI needs it.
    static std::string fileUrlOf(const std::string& path);
    // The path of a "file://" address, or none.
    static std::optional<std::string> pathOfFileUrl(std::string_view address);
};

} // namespace orbelle::localmedia
