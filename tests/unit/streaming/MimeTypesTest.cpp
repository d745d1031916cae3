// The Content-Type of a served file.

#include "streaming/MimeTypes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using orbelle::streaming::MimeTypes;

// Each name's type comes from its extension in any case, so "X.M3U8", "clip.MOV" and "photo.JPEG"
// match their lower-case spellings. A name with no extension, a trailing dot, a dot only before a
// slash ("picked/dir.mp4/notes") or an extension outside the table gets application/octet-stream.
// Pages and databases such as ".html" and ".db" fall under that too.
TEST(MimeTypesTest, ByTheLowerCasedExtension) {
    const std::pair<std::string, std::string> cases[] = {
        {"blob.m3u8", "application/vnd.apple.mpegurl"},
        {"X.M3U8", "application/vnd.apple.mpegurl"},
        {"style.css", "text/css"},
        {"A1B2.mp4", "video/mp4"},
        {"clip.m4v", "video/x-m4v"},
        {"clip.MOV", "video/quicktime"},
        {"seg0.ts", "video/mp2t"},
        {"song.m4a", "audio/mp4"},
        {"a.MP3", "audio/mpeg"},
        {"voice.caf", "audio/x-caf"},
        {"radio.aac", "audio/aac"},
        {"A1B2.jpg", "image/jpeg"},
        {"photo.JPEG", "image/jpeg"},
        {"shot.png", "image/png"},
        {"anim.gif", "image/gif"},
        {"IMG_1.HEIC", "image/heic"},
        {"IMG_2.heif", "image/heif"},
        {"picked/dir.mp4/notes", "application/octet-stream"},
        {"b.qqq", "application/octet-stream"},
        {"README", "application/octet-stream"},
        {"trailing.", "application/octet-stream"},
        {"page.html", "application/octet-stream"},
        {"bookmarks.db", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases) {
        // The name is streamed on failure so that a failing row names its file.
        EXPECT_EQ(type, MimeTypes::forName(name)) << name;
    }
}

} // namespace
