/*
 * Maps a file name to a Content-Type: the part after the last slash is kept, the text after its
 * last dot is lowered in ASCII and looked up in a fixed table, and anything unmatched gets the
 * generic byte-stream type.
 */
#include "streaming/MimeTypes.h"

#include <string>
#include <utility>

namespace orbelle::streaming {

namespace {

constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
    {"css", "text/css"},
    {"m3u8", "application/vnd.apple.mpegurl"},
    {"mp4", "video/mp4"},
    {"m4v", "video/x-m4v"},
    {"mov", "video/quicktime"},
    {"ts", "video/mp2t"},
    {"m4a", "audio/mp4"},
    {"mp3", "audio/mpeg"},
    {"caf", "audio/x-caf"},
    {"aac", "audio/aac"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"gif", "image/gif"},
    {"heic", "image/heic"},
    {"heif", "image/heif"},
};

constexpr std::string_view kUnknown = "application/octet-stream";

} // namespace

std::string_view MimeTypes::forName(std::string_view fileName) {
    // Cutting the folder first keeps a dotted folder, as in "a.b/file", from lending its
    // extension.
    const size_t slash = fileName.rfind('/');
    if (slash != std::string_view::npos) {
        fileName.remove_prefix(slash + 1);
    }
    const size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos) {
        return kUnknown;
    }
    // "clip.MP4" yields "mp4" and so "video/mp4"; "name." yields an empty extension that matches
    // no entry.
    std::string extension(fileName.substr(dot + 1));
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    for (const auto& [known, type] : kTypes) {
        if (extension == known) {
            return type;
        }
    }
    return kUnknown;
}

} // namespace orbelle::streaming
