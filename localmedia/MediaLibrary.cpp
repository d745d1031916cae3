/*
 * Lists the media files of one of three configured folders and gives each an id and an address.
 * list walks the source's folder recursively and keeps entries whose lower-cased extension suits
 * the source. For each kept file it reads the size and modification time, derives the id from
 * path, size and time with itemId, and builds the address from that id with addressOf. It then
 * sorts the items newest first and cuts them to the configured maximum. sourceHolding finds the
 * folder that holds a path by path text alone, and the object holds only its folders and limits.
 */
#include "localmedia/MediaLibrary.h"

#include "localmedia/PreparationPlan.h"
#include "sdk/cpp/base/sslUtil.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <unistd.h>

namespace orbelle::localmedia {

namespace fs = std::filesystem;

namespace {
// ASCII case folding byte by byte; the lambda takes unsigned char so bytes above 127 reach tolower
// as valid values.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

// Expects a lower-case extension without its dot: "mov" matches, "MOV" does not.
bool isVideoExtension(const std::string& ext) {
    static constexpr std::array<std::string_view, 9> kVideos = {"mp4", "m4v", "mov", "mkv", "webm",
                                                                "avi", "mpg", "mpeg", "ts"};
    return std::find(kVideos.begin(), kVideos.end(), ext) != kVideos.end();
}

bool isAudioExtension(const std::string& ext) {
    static constexpr std::array<std::string_view, 8> kAudio = {"mp3", "m4a", "aac", "wav",
                                                               "flac", "ogg", "opus", "wma"};
    return std::find(kAudio.begin(), kAudio.end(), ext) != kAudio.end();
}

// Photos takes both stills and videos, and an unknown source value takes nothing; the extension
// must already be lower case.
bool wanted(MediaSource source, const std::string& ext) {
    switch (source) {
    case MediaSource::Photos:
        return PreparationPlan::isImageExtension(ext) || isVideoExtension(ext);
    case MediaSource::Videos:
        return isVideoExtension(ext);
    case MediaSource::Music:
        return isAudioExtension(ext);
    }
    return false;
}
} // namespace

MediaLibrary::MediaLibrary(Folders folders, LocalMediaLimits limits) : folders_(std::move(folders)), limits_(limits) {}

const std::string& MediaLibrary::folderOf(MediaSource source) const {
    switch (source) {
    case MediaSource::Photos:
        return folders_.pictures;
    case MediaSource::Videos:
        return folders_.videos;
    case MediaSource::Music:
        return folders_.music;
    }
    return folders_.pictures;
}

std::optional<MediaSource> MediaLibrary::sourceHolding(const std::string& path) const {
    const fs::path file = fs::path(path).lexically_normal();
    // Sources are tried in this order, so where folders nest the first match wins.
    for (MediaSource source : {MediaSource::Photos, MediaSource::Videos, MediaSource::Music}) {
        const std::string& folder = folderOf(source);
        if (folder.empty())
            continue;
        const fs::path relative = file.lexically_relative(fs::path(folder).lexically_normal());
        // Paths are compared as text and links are not resolved. With Pictures at
        // "/media/Pictures", "/media/Pictures/a/b.jpg" gives "a/b.jpg" and so Photos, while
        // "/media/Music/x.mp3" gives "../Music/x.mp3" and is skipped. The folder itself gives "."
        // and is not held.
        if (!relative.empty() && *relative.begin() != ".." && relative != ".")
            return source;
    }
    return std::nullopt;
}

std::string MediaLibrary::itemId(const std::string& path, std::uintmax_t size, std::int64_t modified) {
    // The zero bytes keep the fields apart, so a path ending in digits cannot run into the size
    // that follows it.
    const std::string input = path + '\0' + std::to_string(size) + '\0' + std::to_string(modified);
    // The first 8 bytes of the digest are enough to tell a library's items apart.
    return tidelink::base::sha256Hex(input).substr(0, 16);
}

std::string MediaLibrary::addressOf(MediaSource source, std::string_view extension, std::string_view id) {
    if (source == MediaSource::Photos) {
        const std::string ext = upper(extension);
        return "assets-library://asset/asset." + ext + "?id=" + std::string(id) + "&ext=" + ext;
    }
    return "ipod-library://item/item." + std::string(extension) + "?id=" + std::string(id);
}

MediaLibrary::Listing MediaLibrary::list(MediaSource source) const {
    Listing listing;
    const std::string& folder = folderOf(source);
    std::error_code error;
    // A missing path, or one that is not a folder, returns an empty listing still marked Readable.
    if (folder.empty() || !fs::is_directory(folder, error))
        return listing;
    // Checked first so that a folder which exists but cannot be read or entered is reported as
    // Denied rather than as empty.
    if (::access(folder.c_str(), R_OK | X_OK) != 0) {
        listing.access = Access::Denied;
        return listing;
    }
    // Subfolders that cannot be opened are skipped silently; only a root that fails to open ends
    // the listing here.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    if (error) {
        if (error == std::errc::permission_denied)
            listing.access = Access::Denied;
        return listing;
    }
    // Any error while advancing ends the walk and keeps what was gathered so far.
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error)
            break;
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        // Hidden entries are skipped, and a hidden folder is not descended into.
        if (name.starts_with(".")) {
            if (entry.is_directory(error))
                it.disable_recursion_pending();
            continue;
        }
        // The iterator does not follow links to folders; links to files count.
        if (!entry.is_regular_file(error))
            continue;
        const std::string extension = entry.path().extension().string();
        // Skips names with no extension or only a trailing dot, whose extension has fewer than two
        // characters.
        if (extension.size() < 2)
            continue;
        const std::string ext = extension.substr(1);
        if (!wanted(source, lower(ext)))
            continue;
        MediaItem item;
        item.path = entry.path().string();
        // A file whose size or time cannot be read is left out rather than listed with zeros.
        item.size = entry.file_size(error);
        if (error)
            continue;
        const auto modified = entry.last_write_time(error);
        if (error)
            continue;
        // Counted from the file clock's own epoch; the value drives both the sort and the id, so
        // rewriting a file changes its id.
        item.modified = std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count();
        item.extension = ext;
        item.name = name;
        // isImageExtension folds case itself, but isVideoExtension needs the lower-cased form.
        item.isImage = PreparationPlan::isImageExtension(ext);
        item.isVideo = isVideoExtension(lower(ext));
        item.id = itemId(item.path, item.size, item.modified);
        item.address = addressOf(source, ext, item.id);
        listing.items.push_back(std::move(item));
    }
    // Newest first; equal times fall back to path order, so the result does not depend on the
    // order of the walk.
    std::stable_sort(listing.items.begin(), listing.items.end(), [](const MediaItem& a, const MediaItem& b) {
        return a.modified != b.modified ? a.modified > b.modified : a.path < b.path;
    });
    // Truncating after the sort keeps the newest maxListedItems.
    if (listing.items.size() > limits_.maxListedItems)
        listing.items.resize(limits_.maxListedItems);
    return listing;
}

} // namespace orbelle::localmedia
