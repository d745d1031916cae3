// The library over real folders: what is listed, in which order, with which
// id and address.

#include "localmedia/MediaLibrary.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace {

namespace fs = std::filesystem;
using orbelle::localmedia::LocalMediaLimits;
using orbelle::localmedia::MediaLibrary;
using orbelle::localmedia::MediaSource;

// Each test gets its own temporary root, and the library is always built over its Pictures, Videos
// and Music subfolders in that order.
class MediaLibraryTest : public ::testing::Test {
protected:
    // A file with a modification time minutes after a fixed start.
    void write(const std::string& relative, int minute) {
        // Each file's content is its own relative name, so files differ in size. Each modification
        // time is a fixed base plus the given minutes, so newest-first order is fixed by the
        // minute argument alone.
        const fs::path path = fs::path(root.path()) / relative;
        // Parents are created on demand, so nested paths such as Pictures/trip/IMG_1.HEIC need no
        // separate mkdir.
        fs::create_directories(path.parent_path());
        std::ofstream(path) << relative;
        fs::last_write_time(path, fs::file_time_type(std::chrono::hours(480000) + std::chrono::minutes(minute)));
    }

    // A fresh library is built per call so that a changed limits value takes effect. Results are
    // made relative to the root so the expectations do not depend on where the temporary folder
    // lives.
    std::vector<std::string> names(MediaSource source, LocalMediaLimits limits = {}) {
        MediaLibrary library({root.file("Pictures"), root.file("Videos"), root.file("Music")}, limits);
        std::vector<std::string> out;
        for (const auto& item : library.list(source).items)
            out.push_back(fs::path(item.path).lexically_relative(root.path()).string());
        return out;
    }

    orbelletest::TempFolder root{"media-library-test"};
};

TEST_F(MediaLibraryTest, ListsEachSourceByExtensionNewestFirst) {
    write("Pictures/old.jpg", 1);
    write("Pictures/trip/IMG_1.HEIC", 5);
    write("Pictures/trip/clip.MOV", 3);
    write("Pictures/notes.txt", 9);
    write("Pictures/.hidden.jpg", 9);
    write("Pictures/.thumbnails/a.png", 9);
    write("Videos/film.mkv", 2);
    write("Videos/song.mp3", 8);
    write("Music/album/track.flac", 4);
    write("Music/single.mp3", 6);
    write("Music/cover.jpg", 7);
    // A link to a folder is not followed; a link to a file counts.
    fs::create_directory_symlink(root.file("Videos"), root.file("Pictures/linked"));
    fs::create_symlink(root.file("Videos/film.mkv"), root.file("Videos/also.mkv"));

    EXPECT_EQ(names(MediaSource::Photos),
              (std::vector<std::string>{"Pictures/trip/IMG_1.HEIC", "Pictures/trip/clip.MOV", "Pictures/old.jpg"}));
    EXPECT_EQ(names(MediaSource::Videos), (std::vector<std::string>{"Videos/also.mkv", "Videos/film.mkv"}));
    EXPECT_EQ(names(MediaSource::Music), (std::vector<std::string>{"Music/single.mp3", "Music/album/track.flac"}));
    // A cap of 2 keeps the two newest photos, not the first two found.
    LocalMediaLimits two;
    two.maxListedItems = 2;
    EXPECT_EQ(names(MediaSource::Photos, two),
              (std::vector<std::string>{"Pictures/trip/IMG_1.HEIC", "Pictures/trip/clip.MOV"}));
}

// An id is 16 lowercase hex digits. The photo address repeats the extension in upper case, both in
// the file name and in ext, while the music address has no ext parameter.
TEST_F(MediaLibraryTest, AddressesCarryTheIdOfPathSizeAndTime) {
    write("Pictures/IMG_1.heic", 1);
    write("Music/a.mp3", 1);
    MediaLibrary library({root.file("Pictures"), root.file("Videos"), root.file("Music")}, {});
    const auto photos = library.list(MediaSource::Photos).items;
    ASSERT_EQ(photos.size(), 1u);
    const auto& photo = photos[0];
    EXPECT_TRUE(std::regex_match(photo.id, std::regex("[0-9a-f]{16}")));
    EXPECT_EQ(photo.address, "assets-library://asset/asset.HEIC?id=" + photo.id + "&ext=HEIC");
    EXPECT_TRUE(photo.isImage);
    const auto song = library.list(MediaSource::Music).items.at(0);
    EXPECT_EQ(song.address, "ipod-library://item/item.mp3?id=" + song.id);

    // Another time or size is another item.
    EXPECT_NE(MediaLibrary::itemId(photo.path, photo.size, photo.modified),
              MediaLibrary::itemId(photo.path, photo.size, photo.modified + 1));
    // The id is a pure function of the three inputs: recomputing it from the listed fields gives
    // the listed id.
    EXPECT_NE(MediaLibrary::itemId(photo.path, photo.size, photo.modified),
              MediaLibrary::itemId(photo.path, photo.size + 1, photo.modified));
    EXPECT_EQ(MediaLibrary::itemId(photo.path, photo.size, photo.modified), photo.id);
}

// A folder that does not exist and an empty path are both read as empty sources. Access still
// reports Readable, not an error.
TEST_F(MediaLibraryTest, AMissingFolderIsAnEmptySource) {
    MediaLibrary library({root.file("none"), "", root.file("Music")}, {});
    const auto listing = library.list(MediaSource::Photos);
    EXPECT_EQ(listing.access, MediaLibrary::Access::Readable);
    EXPECT_TRUE(listing.items.empty());
    EXPECT_TRUE(library.list(MediaSource::Videos).items.empty());
}

// Only paths strictly below a source folder count. The ".." path is resolved out of Videos,
// "VideosPlus" shows that a shared string prefix is not enough, and the folder itself is not held.
TEST_F(MediaLibraryTest, TheSourceHoldingAPath) {
    MediaLibrary library({root.file("Pictures"), root.file("Videos"), root.file("Music")}, {});
    EXPECT_EQ(library.sourceHolding(root.file("Videos/a/b.mp4")), MediaSource::Videos);
    EXPECT_EQ(library.sourceHolding(root.file("Pictures/x.jpg")), MediaSource::Photos);
    EXPECT_EQ(library.sourceHolding(root.file("Videos/../Other/b.mp4")), std::nullopt);
    EXPECT_EQ(library.sourceHolding(root.file("VideosPlus/b.mp4")), std::nullopt);
    EXPECT_EQ(library.sourceHolding(root.file("Videos")), std::nullopt);
}

} // namespace
