// Captured playlists in a real folder: replaced by rename, named by the
// web server's address under a name of their own with a locale-proof time,
// written only when changed and at most once per interval on an injected
// clock, and served only through the lease a cast takes.

#include "ui/browser/found/PlaylistCapture.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

using namespace orbelle::ui;
using orbelle::app::FoundVideo;
using namespace std::chrono_literals;

namespace {

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::chrono::system_clock::time_point at(std::chrono::microseconds sinceEpoch) {
    return std::chrono::system_clock::time_point(sinceEpoch);
}

// The web server as the capture sees it: names made in turn, and what is
// served at each (the file's text when it was served, until its end).
struct Server {
    bool running = true;
    int named = 0;
    std::map<std::string, std::vector<std::string>> served;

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
                std::string text(4096, '\0');
                const ssize_t count = ::read(fd, text.data(), text.size());
                ::close(fd);
                served[path].push_back(text.substr(0, count < 0 ? 0 : static_cast<std::size_t>(count)));
                return true;
            },
            [this](const std::string& path) {
                auto& texts = served[path];
                if (!texts.empty())
                    texts.pop_back();
            },
        };
    }
    bool serving(const std::string& path) const {
        const auto found = served.find(path);
        return found != served.end() && !found->second.empty();
    }
};

// A file of the folder counted by the files it was: each one seen is kept
// open, so a replaced one keeps its own inode.
class Writes {
public:
    explicit Writes(std::string path) : path_(std::move(path)) {}
    ~Writes() {
        for (const int fd : held_)
            ::close(fd);
    }
    void look() {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat status {};
        if (fd < 0 || ::fstat(fd, &status) != 0)
            return;
        held_.push_back(fd);
        files_.emplace(status.st_dev, status.st_ino);
    }
    std::size_t count() const { return files_.size(); }

private:
    std::string path_;
    std::vector<int> held_;
    std::set<std::pair<dev_t, ino_t>> files_;
};

class PlaylistCaptureTest : public ::testing::Test {
protected:
    PlaylistCapture make(std::string folderPath = {}) {
        return PlaylistCapture(folderPath.empty() ? folder.path() : folderPath, server.seam(), PageMessageLimits{},
                               [this] { return wallClock; }, [this] { return ticks; });
    }
    static FoundVideo captured(FoundVideo::Kind kind, const std::string& address) {
        return FoundVideo{kind, address, "https://example.org/", "", "Blob Video"};
    }

    orbelletest::TempFolder folder;
    Server server;
    std::chrono::system_clock::time_point wallClock = at(std::chrono::microseconds(1712345678250000));
    std::chrono::steady_clock::time_point ticks{};
};

TEST_F(PlaylistCaptureTest, WritesTheFileAndNamesItsAddressUnderANameOfItsOwn) {
    PlaylistCapture capture = make();
    const std::string blob = "http://10.0.0.2:8080/handed/00000000000000000000000000000001/blob.m3u8";
    EXPECT_EQ(capture.capture(PlaylistCapture::File::Blob, "#EXTM3U\nfirst\n"), blob + "?1712345678.250000");
    EXPECT_EQ(capture.capture(PlaylistCapture::File::Data, "#EXTM3U\n"),
              "http://10.0.0.2:8080/handed/00000000000000000000000000000002/data.m3u8?1712345678.250000");
    EXPECT_EQ(contents(folder.file("blob.m3u8")), "#EXTM3U\nfirst\n");
    EXPECT_EQ(contents(folder.file("data.m3u8")), "#EXTM3U\n");
    // The page's name stays; the time tells captures apart.
    ticks += 1s;
    wallClock += 1s;
    EXPECT_EQ(capture.capture(PlaylistCapture::File::Blob, "#EXTM3U\nsecond\n"), blob + "?1712345679.250000");
    EXPECT_EQ(contents(folder.file("blob.m3u8")), "#EXTM3U\nsecond\n");
    // No temporary file is left behind, and nothing was served.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
    EXPECT_TRUE(server.served.empty());
    // Another page's captures are named anew.
    capture.pageChanged();
    EXPECT_EQ(capture.capture(PlaylistCapture::File::Blob, "#EXTM3U\nsecond\n"),
              "http://10.0.0.2:8080/handed/00000000000000000000000000000003/blob.m3u8?1712345679.250000");

    PlaylistCapture::removeFiles(folder.path());
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(PlaylistCaptureTest, AReaderOfTheOldFileKeepsItWhileTheNextReplacesIt) {
    PlaylistCapture capture = make();
    ASSERT_TRUE(capture.capture(PlaylistCapture::File::Blob, "#EXTM3U\nold\n"));
    std::ifstream reader(folder.file("blob.m3u8"), std::ios::binary);
    ticks += 1s;
    ASSERT_TRUE(capture.capture(PlaylistCapture::File::Blob, "#EXTM3U\nnew\n"));
    std::stringstream read;
    read << reader.rdbuf();
    EXPECT_EQ(read.str(), "#EXTM3U\nold\n");
    EXPECT_EQ(contents(folder.file("blob.m3u8")), "#EXTM3U\nnew\n");
}

TEST_F(PlaylistCaptureTest, WhileTheServerIsStoppedNothingIsWritten) {
    server.running = false;
    PlaylistCapture capture = make();
    EXPECT_FALSE(capture.capture(PlaylistCapture::File::Blob, "#EXTM3U\n"));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(PlaylistCaptureTest, AFailedWriteGivesNoAddress) {
    PlaylistCapture capture = make(folder.file("missing"));
    EXPECT_FALSE(capture.capture(PlaylistCapture::File::Data, "#EXTM3U\n"));
}

// A page that posts as fast as it can costs at most one write per interval
// and file: the same text is never written again, a changed one waits in
// memory (the address names it at once) until the interval is over and a
// capture comes, or it is cast.
TEST_F(PlaylistCaptureTest, WrittenOnlyWhenChangedAndAtMostOncePerInterval) {
    PlaylistCapture capture = make();
    Writes writes(folder.file("blob.m3u8"));
    std::optional<std::string> first;
    for (int post = 0; post < 50; ++post) {
        const auto address = capture.capture(PlaylistCapture::File::Blob, "#EXTM3U\nsame\n");
        first = first.value_or(address.value_or(""));
        EXPECT_EQ(address, first);
        ticks += 100ms;
        writes.look();
    }
    EXPECT_EQ(writes.count(), 1u);

    // 50 changing texts over 2.45 s: one write a second.
    std::optional<std::string> last;
    for (int post = 0; post < 50; ++post) {
        wallClock += 1ms;
        last = capture.capture(PlaylistCapture::File::Blob, "#EXTM3U\n" + std::to_string(post) + "\n");
        ASSERT_TRUE(last);
        writes.look();
        ticks += 50ms;
    }
    EXPECT_EQ(writes.count(), 4u);
    EXPECT_NE(contents(folder.file("blob.m3u8")), "#EXTM3U\n49\n");

    // Cast: the latest text is written and served, whatever the interval.
    auto lease = capture.serve(captured(FoundVideo::Kind::TextPlaylist, *last));
    ASSERT_TRUE(lease);
    EXPECT_EQ(contents(folder.file("blob.m3u8")), "#EXTM3U\n49\n");
    const std::string path = "/handed/00000000000000000000000000000001/blob.m3u8";
    ASSERT_TRUE(server.serving(path));
    EXPECT_EQ(server.served[path].back(), "#EXTM3U\n49\n");
    lease.end();
    EXPECT_FALSE(server.serving(path));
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
    EXPECT_TRUE(server.served.empty());

    auto first = capture.serve(captured(FoundVideo::Kind::DataPlaylist, *data));
    auto second = capture.serve(captured(FoundVideo::Kind::DataPlaylist, *data));
    const std::string path = "/handed/00000000000000000000000000000002/data.m3u8";
    EXPECT_EQ(server.served[path], (std::vector<std::string>{"#EXTM3U\nd\n", "#EXTM3U\nd\n"}));
    first = std::move(second);
    EXPECT_TRUE(server.serving(path));
    first.end();
    EXPECT_FALSE(server.serving(path));

    // A playlist of a page left is served no more.
    capture.pageChanged();
    EXPECT_FALSE(capture.serve(captured(FoundVideo::Kind::TextPlaylist, *blob)));
}

} // namespace
