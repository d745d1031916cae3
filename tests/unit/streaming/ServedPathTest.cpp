// Which request paths the local web server serves, and from where.

#include "streaming/ServedPath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kToken = "0123456789abcdef0123456789abcdef";

using orbelle::streaming::ServedPath;
using orbelle::streaming::ServedRoot;

TEST(ServedPathTest, TheTvsAddressFormsAndNothingElse) {
    const struct {
        std::string path;
        bool served;
        ServedRoot root;
        std::vector<std::string> segments;
    } cases[] = {
        {"/handed/" + kToken + "/clip.mov", true, ServedRoot::Handed, {kToken, "clip.mov"}},
        {"/handed/" + kToken + "/blob.m3u8", true, ServedRoot::Handed, {kToken, "blob.m3u8"}},
        {"/handed/" + kToken + "/a b?.mp3", true, ServedRoot::Handed, {kToken, "a b?.mp3"}},
        // Nothing of the documents folder: a prepared item is handed to
        // the TV like any other file of the user's.
        {"/videos/cache/A1B2.mp4", false, {}, {}},
        {"/videos/cache/A1B2.jpg", false, {}, {}},
        {"/Inbox/clip.mov", false, {}, {}},
        {"/Inbox/from app/a b.mp3", false, {}, {}},
        // A handed-over file only by a whole token and one name.
        {"/handed/" + kToken, false, {}, {}},
        {"/handed/" + kToken + "/", false, {}, {}},
        {"/handed/" + kToken + "/a/b.mp4", false, {}, {}},
        {"/handed/" + kToken + "/.x", false, {}, {}},
        {"/handed/" + kToken.substr(1) + "/clip.mov", false, {}, {}},
        {"/handed/" + kToken + "0/clip.mov", false, {}, {}},
        {"/handed/0123456789ABCDEF0123456789ABCDEF/clip.mov", false, {}, {}},
        {"/handed/0123456789abcdef0123456789abcdeg/clip.mov", false, {}, {}},
        {"/handed/clip.mov", false, {}, {}},
        {"/tmp/song.mp3", true, ServedRoot::Tmp, {"song.mp3"}},
        {"/tmp/My Song?.mp3", true, ServedRoot::Tmp, {"My Song?.mp3"}},
        {"/tmp/a..b", true, ServedRoot::Tmp, {"a..b"}},
        // Nothing in a folder of the temporary folder (a file was once
        // picked into one).
        {"/tmp/0f0f0f0f0f0f0f0f/clip.mp4", false, {}, {}},
        {"/tmp/picked/My Song?.mp3", false, {}, {}},
        // Climbing out, as they arrive once the library has decoded "%2e" and "%2f".
        {"/../etc/passwd", false, {}, {}},
        {"/videos/cache/../../x", false, {}, {}},
        {"/tmp/../bookmarks.db", false, {}, {}},
        {"/tmp/./a", false, {}, {}},
        {"/tmp/a/..", false, {}, {}},
        {"/Inbox/.x", false, {}, {}},
        {"//etc/passwd", false, {}, {}},
        {"/tmp//a", false, {}, {}},
        {std::string("/tmp/a\0b", 8), false, {}, {}},
        {"/tmp/a\\..\\..\\x", false, {}, {}},
        {"tmp/a", false, {}, {}},
        {"", false, {}, {}},
        // Folders, partial files and everything else in the folders.
        {"/", false, {}, {}},
        {"/videos/cache/", false, {}, {}},
        {"/videos/cache", false, {}, {}},
        {"/tmp/", false, {}, {}},
        {"/tmp", false, {}, {}},
        {"/Inbox/", false, {}, {}},
        {"/Inbox", false, {}, {}},
        {"/videos/cache/a.tmp", false, {}, {}},
        {"/videos/cache/a.mp4.tmp", false, {}, {}},
        {"/videos/cache/.mp4", false, {}, {}},
        {"/videos/cache/a.MP4", false, {}, {}},
        {"/videos/cache/sub/a.mp4", false, {}, {}},
        {"/videos/a.mp4", false, {}, {}},
        {"/tmpfile.mp4", false, {}, {}},
        {"/bookmarks.db", false, {}, {}},
        // A page's playlist only under the name it is cast by.
        {"/blob.m3u8", false, {}, {}},
        {"/data.m3u8", false, {}, {}},
        {"/report.crash", false, {}, {}},
        {"/missing.mp4", false, {}, {}},
        {"/blob.m3u8/x", false, {}, {}},
        {"/inbox/a.mp4", false, {}, {}},
        {"/TMP/a.mp4", false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto served = ServedPath::fromRequestPath(c.path);
        ASSERT_EQ(c.served, served.has_value());
        if (served) {
            EXPECT_EQ(c.root, served->root);
            EXPECT_EQ(c.segments, served->segments);
        }
    }
}

TEST(ServedPathTest, EncodedAgainEachSegmentOnItsOwn) {
    const std::pair<std::string, std::string> cases[] = {
        {"/tmp/A1-b_2.c~.mp4", "/tmp/A1-b_2.c~.mp4"},
        {"/handed/" + kToken + "/blob.m3u8", "/handed/" + kToken + "/blob.m3u8"},
        {"/tmp/My Song?.mp3", "/tmp/My%20Song%3F.mp3"},
        {"/handed/" + kToken + "/a%b#c&d+e.mp4", "/handed/" + kToken + "/a%25b%23c%26d%2Be.mp4"},
        {"/tmp/\xc3\xa9t\xc3\xa9.m4a", "/tmp/%C3%A9t%C3%A9.m4a"},
    };
    for (const auto& [path, encoded] : cases) {
        const auto served = ServedPath::fromRequestPath(path);
        ASSERT_TRUE(served) << path;
        EXPECT_EQ(encoded, served->encodedRequestPath());
    }
}

} // namespace
