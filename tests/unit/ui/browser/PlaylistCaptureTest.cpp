// Captured playlists: named by the web server's address under a name of
// their own with a locale-proof time on an injected clock, kept in memory,
// and served (through the web server's real table of handed files) only
// through the lease a cast takes, each newer capture in place of the one
// before while it lives.

#include "ui/browser/found/PlaylistCapture.h"

#include "streaming/HandedFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

using namespace orbelle::ui;
using orbelle::app::FoundVideo;
using orbelle::streaming::HandedFiles;
using namespace std::chrono_literals;

namespace {

std::chrono::system_clock::time_point at(std::chrono::microseconds sinceEpoch) {
    return std::chrono::system_clock::time_point(sinceEpoch);
}

constexpr char kBlobPath[] = "/handed/00000000000000000000000000000001/blob.m3u8";
constexpr char kDataPath[] = "/handed/00000000000000000000000000000002/data.m3u8";
// The frame and player the page scripts name for a live playlist.
constexpr char kSource[] = "f1:1";

// The web server as the capture sees it: names made in turn, and its
// table of handed files; each file handed over is counted, with where it
// lies.
struct Server {
    bool running = true;
    bool refuses = false;
    int named = 0;
    HandedFiles handed;
    std::size_t filesHanded = 0;
    std::size_t bytesHanded = 0;
    std::vector<std::string> places;

    PlaylistCapture::Server seam() {
        return {
            [this](std::string_view path, std::string_view query) -> std::optional<std::string> {
                if (!running)
                    return std::nullopt;
                return "http://10.0.0.2:8080" + std::string(path) + "?" + std::string(query);
            },
            [this](const std::string& name) -> std::optional<std::string> {
                return "/handed/" + std::string(31, '0') + std::to_string(++named % 10) + "/" + name;
            },
            [this](const std::string& path, int fd) {
                struct stat status {};
                ::fstat(fd, &status);
                ++filesHanded;
                bytesHanded += static_cast<std::size_t>(status.st_size);
                places.push_back(std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string());
                if (refuses) {
                    ::close(fd);
                    return false;
                }
                return handed.addAt(path, fd);
            },
            [this](const std::string& path) { handed.remove(path); },
        };
    }
    // What a request of the path reads now; none when nothing is served.
    std::optional<std::string> read(const std::string& path) const {
        const std::string rest = path.substr(std::string("/handed/").size());
        const auto file = handed.open({rest.substr(0, rest.find('/')), rest.substr(rest.find('/') + 1)});
        if (!file)
            return std::nullopt;
        std::string text(file->size(), '\0');
        return file->readAt(text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) ? text : "";
    }
};

class PlaylistCaptureTest : public ::testing::Test {
protected:
    PlaylistCapture make() {
        return PlaylistCapture(server.seam(), [this] { return wallClock; });
    }
    static FoundVideo captured(FoundVideo::Kind kind, const std::string& address) {
        return FoundVideo{kind, address, "https://example.org/", "", "Blob Video"};
    }

    Server server;
    std::chrono::system_clock::time_point wallClock = at(std::chrono::microseconds(1712345678250000));
};

TEST_F(PlaylistCaptureTest, NamesItsAddressUnderANameOfItsOwnAndServesNothingBeforeItsCast) {
    PlaylistCapture capture = make();
    const std::string blob = std::string("http://10.0.0.2:8080") + kBlobPath;
    EXPECT_EQ(capture.capture(PlaylistCapture::File::Blob, "#EXTM3U\nfirst\n"), blob + "?1712345678.250000");
    EXPECT_EQ(capture.capture(PlaylistCapture::File::Data, "#EXTM3U\n"),
              std::string("http://10.0.0.2:8080") + kDataPath + "?1712345678.250000");
    // The page's name stays; the time tells captures apart, and the same
    // text again keeps its time.
    wallClock += 1s;
    EXPECT_EQ(capture.capture(PlaylistCapture::File::Blob, "#EXTM3U\nsecond\n"), blob + "?1712345679.250000");
    wallClock += 1s;
    EXPECT_EQ(capture.capture(PlaylistCapture::File::Blob, "#EXTM3U\nsecond\n"), blob + "?1712345679.250000");
    EXPECT_EQ(server.filesHanded, 0u);
    // Another page's captures are named anew.
    capture.pageChanged();
    EXPECT_EQ(capture.capture(PlaylistCapture::File::Blob, "#EXTM3U\nsecond\n"),
              "http://10.0.0.2:8080/handed/00000000000000000000000000000003/blob.m3u8?1712345680.250000");
}

// The lines the TV reads are those the walk judged: a lone CR ends a line
// for every player, not only for the lenient ones, so that "/" CR
// "/host/x.ts" cannot be joined into "//host/x.ts"; CRLF stays as it is.
TEST_F(PlaylistCaptureTest, ServesALoneCarriageReturnAsALineFeed) {
    PlaylistCapture capture = make();
    const auto address =
        capture.capture(PlaylistCapture::File::Blob, "#EXTM3U\r\n#EXTINF:4.0,\r/\r/127.0.0.1:9999/x.ts\r");
    ASSERT_TRUE(address);
    auto lease = capture.serve(captured(FoundVideo::Kind::TextPlaylist, *address));
    ASSERT_TRUE(lease);
    EXPECT_EQ(server.read(kBlobPath), "#EXTM3U\r\n#EXTINF:4.0,\n/\n/127.0.0.1:9999/x.ts\n");
}

TEST_F(PlaylistCaptureTest, WhileTheServerIsStoppedNothingIsNamed) {
    server.running = false;
    PlaylistCapture capture = make();
    EXPECT_FALSE(capture.capture(PlaylistCapture::File::Blob, "#EXTM3U\n"));
    EXPECT_FALSE(capture.serve(captured(FoundVideo::Kind::TextPlaylist, std::string("http://h") + kBlobPath)));
}

// What earlier versions left in the documents folder goes at launch.
TEST_F(PlaylistCaptureTest, RemovesTheFilesEarlierVersionsKept) {
    orbelletest::TempFolder folder;
    for (const char* name : {"blob.m3u8", "data.m3u8"})
        std::ofstream(folder.file(name)) << "#EXTM3U\n";
    PlaylistCapture::removeFiles(folder.path());
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// A page that posts a changed playlist every second for an hour hands
// nothing anywhere before its cast; the cast serves its newest text from
// memory, and after it ends the flood costs nothing again.
TEST_F(PlaylistCaptureTest, AFloodCostsNothingUntilCastAndTheCastServesTheNewestFromMemory) {
    PlaylistCapture capture = make();
    const auto text = [](int post) { return "#EXTM3U\n#EXTINF:4.0,\ns" + std::to_string(post) + ".ts\n"; };
    std::optional<std::string> last;
    for (int post = 0; post < 3600; ++post) {
        wallClock += 1s;
        last = capture.capture(PlaylistCapture::File::Blob, text(post));
        ASSERT_TRUE(last);
    }
    EXPECT_EQ(server.filesHanded, 0u);

    auto lease = capture.serve(captured(FoundVideo::Kind::TextPlaylist, *last));
    ASSERT_TRUE(lease);
    EXPECT_EQ(server.read(kBlobPath), text(3599));
    EXPECT_EQ(server.filesHanded, 1u);
    EXPECT_EQ(server.bytesHanded, text(3599).size());
    lease.end();
    EXPECT_FALSE(server.read(kBlobPath));

    for (int post = 3600; post < 7200; ++post) {
        wallClock += 1s;
        ASSERT_TRUE(capture.capture(PlaylistCapture::File::Blob, text(post)));
    }
    EXPECT_EQ(server.filesHanded, 1u);
    // Nothing it was handed lies in a folder.
    ASSERT_EQ(server.places.size(), 1u);
    EXPECT_EQ(server.places[0].rfind("/memfd:blob.m3u8", 0), 0u) << server.places[0];
}

// A live playlist: while a lease lives, the served address gives the newest
// capture of its source (a reader of the one before keeps reading it), each
// changed text served once; another source's capture is named apart and
// leaves it; a page left keeps its last text there, and once no lease lives
// nothing is served.
TEST_F(PlaylistCaptureTest, WhileALeaseLivesTheServedAddressGivesTheNewestCapture) {
    PlaylistCapture capture = make();
    const auto first = capture.capture(PlaylistCapture::File::Blob, "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:1\n", kSource);
    ASSERT_TRUE(first);
    auto lease = capture.serve(captured(FoundVideo::Kind::TextPlaylist, *first));
    ASSERT_TRUE(lease);
    const std::string rest = std::string(kBlobPath).substr(std::string("/handed/").size());
    const auto reader = server.handed.open({rest.substr(0, 32), "blob.m3u8"});
    ASSERT_TRUE(reader);

    wallClock += 2s;
    ASSERT_TRUE(capture.capture(PlaylistCapture::File::Blob, "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:2\n", kSource));
    EXPECT_EQ(server.read(kBlobPath), "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:2\n");
    std::string before(reader->size(), '\0');
    ASSERT_EQ(reader->readAt(before.data(), before.size(), 0), static_cast<ssize_t>(before.size()));
    EXPECT_EQ(before, "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:1\n");
    // The same text again hands nothing over.
    const std::size_t handed = server.filesHanded;
    ASSERT_TRUE(capture.capture(PlaylistCapture::File::Blob, "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:2\n", kSource));
    EXPECT_EQ(server.filesHanded, handed);
    EXPECT_EQ(capture.capture(PlaylistCapture::File::Blob, "#EXTM3U\nanother frame\n", "f2:0"),
              "http://10.0.0.2:8080/handed/00000000000000000000000000000002/blob.m3u8?1712345680.250000");
    EXPECT_EQ(server.read(kBlobPath), "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:2\n");
    EXPECT_EQ(server.filesHanded, handed);

    // A second lease (the same video cast again) and the first one's end.
    auto second = capture.serve(captured(FoundVideo::Kind::TextPlaylist, *first));
    lease.end();
    wallClock += 2s;
    ASSERT_TRUE(capture.capture(PlaylistCapture::File::Blob, "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:3\n", kSource));
    EXPECT_EQ(server.read(kBlobPath), "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:3\n");

    capture.pageChanged();
    wallClock += 2s;
    ASSERT_TRUE(capture.capture(PlaylistCapture::File::Blob, "#EXTM3U\nanother page\n", kSource));
    EXPECT_EQ(server.read(kBlobPath), "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:3\n");
    second.end();
    EXPECT_FALSE(server.read(kBlobPath));
    EXPECT_EQ(server.handed.size(), 0u);
}

// A text no source named (a frame's own post, a listed data address) is
// served as it was cast: a changed one is named anew, and is cast apart.
TEST_F(PlaylistCaptureTest, ATextNoSourceNamedStaysAsCast) {
    PlaylistCapture capture = make();
    const auto first = capture.capture(PlaylistCapture::File::Blob, "#EXTM3U\nfirst\n");
    ASSERT_TRUE(first);
    auto lease = capture.serve(captured(FoundVideo::Kind::TextPlaylist, *first));
    ASSERT_TRUE(lease);
    wallClock += 1s;
    const auto second = capture.capture(PlaylistCapture::File::Blob, "#EXTM3U\nsecond\n");
    EXPECT_EQ(second, "http://10.0.0.2:8080/handed/00000000000000000000000000000002/blob.m3u8?1712345679.250000");
    EXPECT_EQ(server.read(kBlobPath), "#EXTM3U\nfirst\n");
    EXPECT_EQ(capture.capture(PlaylistCapture::File::Blob, "#EXTM3U\nfirst\n"), first);

    auto other = capture.serve(captured(FoundVideo::Kind::TextPlaylist, *second));
    ASSERT_TRUE(other);
    EXPECT_EQ(server.read("/handed/00000000000000000000000000000002/blob.m3u8"), "#EXTM3U\nsecond\n");
    EXPECT_EQ(server.read(kBlobPath), "#EXTM3U\nfirst\n");
    lease.end();
    other.end();
    EXPECT_EQ(server.handed.size(), 0u);
}

// A newer text the served playlist cannot take is refused whole: the TV
// keeps the one before, and the page's next capture of that one is named
// as before.
TEST_F(PlaylistCaptureTest, ANewerTextThatCannotBeServedChangesNothing) {
    PlaylistCapture capture = make();
    const auto first = capture.capture(PlaylistCapture::File::Data, "#EXTM3U\nold\n", kSource);
    ASSERT_TRUE(first);
    auto lease = capture.serve(captured(FoundVideo::Kind::DataPlaylist, *first));
    ASSERT_TRUE(lease);
    const std::string path = "/handed/00000000000000000000000000000001/data.m3u8";
    server.refuses = true;
    wallClock += 1s;
    EXPECT_FALSE(capture.capture(PlaylistCapture::File::Data, "#EXTM3U\nnew\n", kSource));
    EXPECT_EQ(server.read(path), "#EXTM3U\nold\n");
    EXPECT_EQ(capture.capture(PlaylistCapture::File::Data, "#EXTM3U\nold\n", kSource), first);
    // A cast the server refuses gives no lease.
    EXPECT_FALSE(capture.serve(captured(FoundVideo::Kind::DataPlaylist, *first)));
    lease.end();
    EXPECT_EQ(server.handed.size(), 0u);
}

// Only a playlist of the page is served, only through a lease, and a
// second lease keeps it served when the first ends.
TEST_F(PlaylistCaptureTest, ServedOnlyForThePagesOwnPlaylistsWhileALeaseLives) {
    PlaylistCapture capture = make();
    const auto blob = capture.capture(PlaylistCapture::File::Blob, "#EXTM3U\nb\n");
    const auto data = capture.capture(PlaylistCapture::File::Data, "#EXTM3U\nd\n");
    ASSERT_TRUE(blob && data);
    EXPECT_FALSE(capture.serve(captured(FoundVideo::Kind::Address, *blob)));
    EXPECT_FALSE(capture.serve(captured(FoundVideo::Kind::DataPlaylist, *blob)));
    EXPECT_FALSE(capture.serve(captured(FoundVideo::Kind::TextPlaylist, "http://10.0.0.2:8080/blob.m3u8?1.000000")));
    EXPECT_EQ(server.filesHanded, 0u);

    auto first = capture.serve(captured(FoundVideo::Kind::DataPlaylist, *data));
    auto second = capture.serve(captured(FoundVideo::Kind::DataPlaylist, *data));
    EXPECT_EQ(server.read(kDataPath), "#EXTM3U\nd\n");
    EXPECT_FALSE(server.read(kBlobPath));
    first = std::move(second);
    EXPECT_EQ(server.read(kDataPath), "#EXTM3U\nd\n");
    first.end();
    EXPECT_FALSE(server.read(kDataPath));

    // A playlist of a page left is served no more.
    capture.pageChanged();
    EXPECT_FALSE(capture.serve(captured(FoundVideo::Kind::TextPlaylist, *blob)));
}

} // namespace
