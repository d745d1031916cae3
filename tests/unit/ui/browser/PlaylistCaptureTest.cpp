// Captured playlists in a real folder: replaced by rename, named by the
// web server's address with a locale-proof time.

#include "ui/browser/found/PlaylistCapture.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace orbelle::ui;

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

PlaylistCapture::UrlFor running() {
    return [](std::string_view path, std::string_view query) -> std::optional<std::string> {
        return "http://10.0.0.2:8080" + std::string(path) + "?" + std::string(query);
    };
}

TEST(PlaylistCaptureTest, WritesTheFileAndNamesItsAddress) {
    orbelletest::TempFolder folder;
    PlaylistCapture capture(folder.path(), running(), [] { return at(std::chrono::microseconds(1712345678250000)); });
    EXPECT_EQ(capture.capture(PlaylistCapture::File::Blob, "#EXTM3U\nfirst\n"),
              "http://10.0.0.2:8080/blob.m3u8?1712345678.250000");
    EXPECT_EQ(capture.capture(PlaylistCapture::File::Data, "#EXTM3U\n"),
              "http://10.0.0.2:8080/data.m3u8?1712345678.250000");
    EXPECT_EQ(capture.capture(PlaylistCapture::File::Blob, "#EXTM3U\nsecond\n"),
              "http://10.0.0.2:8080/blob.m3u8?1712345678.250000");
    EXPECT_EQ(contents(folder.file("blob.m3u8")), "#EXTM3U\nsecond\n");
    EXPECT_EQ(contents(folder.file("data.m3u8")), "#EXTM3U\n");
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

TEST(PlaylistCaptureTest, AReaderOfTheOldFileKeepsItWhileTheNextReplacesIt) {
    orbelletest::TempFolder folder;
    PlaylistCapture capture(folder.path(), running());
    ASSERT_TRUE(capture.capture(PlaylistCapture::File::Blob, "#EXTM3U\nold\n"));
    std::ifstream reader(folder.file("blob.m3u8"), std::ios::binary);
    ASSERT_TRUE(capture.capture(PlaylistCapture::File::Blob, "#EXTM3U\nnew\n"));
    std::stringstream read;
    read << reader.rdbuf();
    EXPECT_EQ(read.str(), "#EXTM3U\nold\n");
    EXPECT_EQ(contents(folder.file("blob.m3u8")), "#EXTM3U\nnew\n");
}

TEST(PlaylistCaptureTest, WhileTheServerIsStoppedNothingIsWritten) {
    orbelletest::TempFolder folder;
    PlaylistCapture capture(folder.path(), [](std::string_view, std::string_view) { return std::nullopt; });
    EXPECT_FALSE(capture.capture(PlaylistCapture::File::Blob, "#EXTM3U\n"));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(PlaylistCaptureTest, AFailedWriteGivesNoAddress) {
    orbelletest::TempFolder folder;
    PlaylistCapture capture(folder.file("missing"), running());
    EXPECT_FALSE(capture.capture(PlaylistCapture::File::Data, "#EXTM3U\n"));
}

} // namespace
