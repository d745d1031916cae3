// The preparation job with real ffmpeg and ffprobe on lavfi fixtures, and
// real gdk-pixbuf for images.

#include "FfmpegFixtures.h"
#include "app/localmedia/PixbufImageConverter.h"
#include "localmedia/MediaPreparer.h"
#include "localmedia/MediaProbe.h"
#include "tests/support/ManualMainQueue.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orbelle::localmedia::LocalMediaLimits;
using orbelle::localmedia::MediaPreparer;
using Outcome = MediaPreparer::Outcome;

// Children of this process (any helper still running).
std::vector<std::string> childrenOfThisProcess() {
    // Each numeric /proc entry is a process. Its stat line is "pid (name) state parent ...", and
    // the line up to the closing parenthesis is kept for the failure message.
    std::vector<std::string> children;
    const std::string self = std::to_string(::getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The last ')' is searched for because the process name may itself contain spaces or
        // parentheses.
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        // Skipping two characters passes ") " so that the next two fields are the state and the
        // parent pid.
        std::istringstream rest(line.substr(close + 2));
        std::string state, parent;
        rest >> state >> parent;
        if (parent == self)
            children.push_back(line.substr(0, close + 1));
    }
    return children;
}

// The error_code overload turns a missing folder into an empty list instead of an exception, since
// the cache folder may never have been created. Names are sorted so they can be compared as
// vectors.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The top-level MP4 boxes in order.
std::vector<std::string> topBoxes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> boxes;
    for (;;) {
        unsigned char head[8];
        if (!in.read(reinterpret_cast<char*>(head), 8))
            break;
        // Each MP4 box starts with a 32-bit big-endian size and a four-character type. A size of 1
        // means a 64-bit size follows, which makes the header 16 bytes.
        uint64_t size = (uint64_t(head[0]) << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
        boxes.emplace_back(reinterpret_cast<char*>(head + 4), 4);
        uint64_t headSize = 8;
        if (size == 1) {
            unsigned char large[8];
            in.read(reinterpret_cast<char*>(large), 8);
            size = 0;
            for (unsigned char byte : large)
                size = (size << 8) | byte;
            headSize = 16;
        }
        // A size smaller than the header, including 0, stops the walk instead of seeking backwards
        // or looping forever.
        if (size < headSize)
            break;
        // The walk skips the box body: a box of size 0x20 with an 8-byte header moves 24 bytes
        // forward to the next header.
        in.seekg(static_cast<std::streamoff>(size - headSize), std::ios::cur);
    }
    return boxes;
}

// The check is true only when both boxes exist and the index box comes before the media data.
bool moovBeforeMdat(const std::string& path) {
    const auto boxes = topBoxes(path);
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    return moov != boxes.end() && mdat != boxes.end() && moov < mdat;
}

// The 280-second watchdog outlasts pumpUntil's 240-second deadline, so a hung job shows up as an
// assertion first. The preparer is declared last because its initializer uses documents, images,
// queue and limits, which must already be built.
class MediaPreparerTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_FFMPEG();
        fs::create_directories(documents);
    }

    struct Run {
        std::optional<Outcome> outcome;
        std::vector<double> progress;
    };

    // Starts the job and pumps the main queue until it ends.
    Run prepare(const std::string& id, const std::string& path, const std::string& extension) {
        Run run;
        EXPECT_TRUE(preparer->prepare(
            {id, path, extension}, [&](double fraction) { run.progress.push_back(fraction); },
            [&](Outcome outcome) { run.outcome = outcome; }));
        pumpUntil([&] { return run.outcome.has_value(); });
        return run;
    }

    // ASSERT_TRUE here only leaves this helper, so callers go on and fail on their own checks.
    void pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 240s;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            // Pending main-queue work is run so that callbacks posted there can fire. Sleeping 5
            // ms keeps the loop from spinning.
            queue.runPending();
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(done());
    }

    std::string cache() const { return documents + "/videos/cache"; }

    orbelletest::Watchdog watchdog{std::chrono::seconds(280)};
    orbelletest::TempFolder folder{"media-preparer-test"};
    std::string documents = folder.file("Documents");
    orbelletest::ManualMainQueue queue;
    orbelle::app::PixbufImageConverter images;
    LocalMediaLimits limits;
    std::unique_ptr<MediaPreparer> preparer = std::make_unique<MediaPreparer>(documents, images, queue, limits);
};

// Progress must never go backwards and must end at 0.95 or above. The output must also be a single
// cache file named after the id.
TEST_F(MediaPreparerTest, APortraitClipIsTranscodedToH264HighWithMovingProgress) {
    const std::string clip = folder.file("clip.mov");
    ASSERT_TRUE(lmtest::makePortraitMov(clip, folder.path()));
    const auto run = prepare("portrait1", clip, "mov");
    ASSERT_EQ(run.outcome, Outcome::Prepared);
    EXPECT_EQ(filesIn(cache()), std::vector<std::string>{"portrait1.mp4"});
    ASSERT_FALSE(run.progress.empty());
    EXPECT_GE(run.progress.back(), 0.95);
    EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));

    const std::string out = cache() + "/portrait1.mp4";
    const auto probe = lmtest::ffprobe(out);
    const auto video = lmtest::stream(probe, "video");
    const auto audio = lmtest::stream(probe, "audio");
    EXPECT_EQ(video.value("codec_name", ""), "h264");
    EXPECT_EQ(video.value("profile", ""), "High");
    EXPECT_EQ(video.value("pix_fmt", ""), "yuv420p");
    EXPECT_EQ(video.value("width", 0), 608);
    EXPECT_EQ(video.value("height", 0), 1080);
    EXPECT_EQ(audio.value("codec_name", ""), "aac");
    EXPECT_EQ(audio.value("channels", 0), 2);
    EXPECT_EQ(audio.value("sample_rate", ""), "44100");
    // The index box must come before the media data.
    EXPECT_TRUE(moovBeforeMdat(out));
    EXPECT_TRUE(preparer->isEncoded("portrait1"));
    EXPECT_FALSE(preparer->isBusy());
}

// Traced: the baseline H.264 MP4 keeps its profile, so its video is not re-encoded. The MP3 with
// cover art comes out as CAF holding MP3 audio with no video stream. The FLAC becomes AAC in MP4.
// Every output is named id.mp4, whatever its container.
TEST_F(MediaPreparerTest, CopiesAndAudioRowsKeepOrMakeWhatTheTvPlays) {
    const std::string mp4 = folder.file("in.mp4");
    ASSERT_TRUE(lmtest::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                                "sine=duration=2", "-c:v", "libx264", "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-preset", "ultrafast",
                                "-c:a", "aac", mp4}));
    const std::string mp3 = folder.file("song.mp3");
    ASSERT_TRUE(lmtest::ffmpeg({"-f", "lavfi", "-i", "sine=duration=2", "-f", "lavfi", "-i",
                                "color=red:size=64x64:duration=1", "-map", "0:a", "-map", "1:v", "-frames:v", "1",
                                "-c:a", "libmp3lame", "-c:v", "mjpeg", "-disposition:v", "attached_pic", mp3}));
    const std::string flac = folder.file("song.flac");
    ASSERT_TRUE(lmtest::ffmpeg({"-f", "lavfi", "-i", "sine=duration=2:sample_rate=48000", "-ac", "2", flac}));

    struct Case {
        const char* id;
        std::string path;
        const char* extension;
        const char* format;
        const char* codec;
        const char* videoProfile;
    };
    const Case cases[] = {
        {"remux", mp4, "mp4", "mov,mp4,m4a,3gp,3g2,mj2", "aac", "Constrained Baseline"},
        {"mp3copy", mp3, "mp3", "caf", "mp3", nullptr},
        {"flacaac", flac, "flac", "mov,mp4,m4a,3gp,3g2,mj2", "aac", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto run = prepare(c.id, c.path, c.extension);
        ASSERT_EQ(run.outcome, Outcome::Prepared);
        const std::string out = cache() + "/" + c.id + ".mp4";
        const auto probe = lmtest::ffprobe(out);
        // These format strings are the names ffprobe reports for its QuickTime/MP4 demuxer and its
        // CAF demuxer.
        EXPECT_EQ(probe["format"].value("format_name", ""), c.format);
        EXPECT_EQ(lmtest::stream(probe, "audio").value("codec_name", ""), c.codec);
        if (c.videoProfile) {
            EXPECT_EQ(lmtest::stream(probe, "video").value("profile", ""), c.videoProfile);
            EXPECT_TRUE(moovBeforeMdat(out));
        } else {
            EXPECT_TRUE(lmtest::stream(probe, "video").empty());
        }
    }
    EXPECT_EQ(filesIn(cache()), (std::vector<std::string>{"flacaac.mp4", "mp3copy.mp4", "remux.mp4"}));
}

// A JPEG whose pixels lie on their side, with an EXIF APP1 segment that
// says "orientation 6" (turn a quarter clockwise to show).
std::string sidewaysJpeg(const std::string& folder) {
    const std::string plain = folder + "/plain.jpg";
    if (!lmtest::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=400x200", "-frames:v", "1", plain}))
        return {};
    std::ifstream in(plain, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Big-endian TIFF with one IFD entry: tag 0x0112 (orientation), SHORT, 1, value 6.
    const std::string tiff("MM\x00\x2a\x00\x00\x00\x08"
                           "\x00\x01"
                           "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"
                           "\x00\x00\x00\x00",
                           8 + 2 + 12 + 4);
    // The JPEG segment length counts its own two length bytes: a 6-byte Exif header plus the
    // 26-byte TIFF block gives 32, so the length is 34.
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    const size_t length = payload.size() + 2;
    std::string app1 = "\xff\xe1";
    app1.push_back(static_cast<char>(length >> 8));
    app1.push_back(static_cast<char>(length & 0xff));
    app1 += payload;
    // Offset 2 is just past the two-byte start-of-image marker, so APP1 becomes the first segment.
    bytes.insert(2, app1); // right after SOI
    const std::string out = folder + "/sideways.jpg";
    std::ofstream(out, std::ios::binary) << bytes;
    return out;
}

// The limits are changed before the preparer is rebuilt so that the new box is the one it is
// constructed with.
TEST_F(MediaPreparerTest, AnImageComesOutUprightAndWithinTheBox) {
    const std::string jpeg = sidewaysJpeg(folder.path());
    ASSERT_FALSE(jpeg.empty());
    limits.imageWidth = 100;
    limits.imageHeight = 100;
    preparer = std::make_unique<MediaPreparer>(documents, images, queue, limits);
    const auto run = prepare("photo1", jpeg, "jpg");
    ASSERT_EQ(run.outcome, Outcome::Prepared);
    const auto video = lmtest::stream(lmtest::ffprobe(cache() + "/photo1.jpg"), "video");
    EXPECT_EQ(video.value("codec_name", ""), "mjpeg");
    // 400x200 turned is 200x400, fitted into 100x100.
    EXPECT_EQ(video.value("width", 0), 50);
    EXPECT_EQ(video.value("height", 0), 100);
}

// Looping the 2-second piece 29 more times gives 30 copies, 60 seconds, with stream copy only.
// Waiting for the first progress value makes sure the encoder is running before the cancel.
TEST_F(MediaPreparerTest, ACancelLeavesNoChildAndNoTmp) {
    // A minute of 720p, made by repeating two encoded seconds: encoding the
    // whole minute cost far more than the test itself.
    const std::string piece = folder.file("piece.mov");
    const std::string clip = folder.file("long.mov");
    ASSERT_TRUE(lmtest::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=1280x720:rate=30:duration=2", "-c:v", "mpeg4",
                                "-q:v", "31", piece}));
    ASSERT_TRUE(lmtest::ffmpeg({"-stream_loop", "29", "-i", piece, "-c", "copy", clip}));
    bool done = false;
    std::vector<double> progress;
    ASSERT_TRUE(preparer->prepare(
        {"long1", clip, "mov"}, [&](double fraction) { progress.push_back(fraction); }, [&](Outcome) { done = true; }));
    pumpUntil([&] { return !progress.empty(); });
    EXPECT_TRUE(preparer->isEncoding("long1"));
    EXPECT_TRUE(preparer->isBusy());
    preparer->cancel();
    // Cancel is checked synchronously: right after it returns, no child process remains and the
    // cache holds no files.
    EXPECT_FALSE(preparer->isBusy());
    EXPECT_TRUE(childrenOfThisProcess().empty()) << childrenOfThisProcess().front();
    EXPECT_TRUE(filesIn(cache()).empty());
    // Pumping the queue after the cancel shows that no completion callback is delivered for the
    // cancelled job.
    queue.runPending();
    EXPECT_FALSE(done);
    // The slot is free again.
    EXPECT_TRUE(preparer->prepare({"long2", folder.file("missing.mov"), "mov"}, {}, {}));
}

// Both a text file and a QuickTime header with an unreadable moov end as NotPlayable, and neither
// leaves anything in the cache.
TEST_F(MediaPreparerTest, BrokenInputsFailWithoutLeavingFiles) {
    const std::string garbage = folder.file("corrupt.mov");
    std::ofstream(garbage) << std::string(4096, 'x');
    const auto notMedia = prepare("corrupt1", garbage, "mov");
    EXPECT_EQ(notMedia.outcome, Outcome::NotPlayable);

    // A QuickTime head with nothing readable behind it.
    const std::string clip = folder.file("clip.mov");
    std::ofstream(clip, std::ios::binary) << std::string("\x00\x00\x00\x14" "ftypqt  \x00\x00\x00\x00qt  ", 20)
                                          << std::string("\x00\x00\x10\x00moov", 8) << std::string(64, '\x7f');
    const auto broken = prepare("broken1", clip, "mov");
    EXPECT_EQ(broken.outcome, Outcome::NotPlayable);
    EXPECT_TRUE(filesIn(cache()).empty());

    // The id becomes a file name in the cache, so an id that climbs out of it or an empty id is
    // refused up front.
    EXPECT_FALSE(preparer->prepare({"../x", clip, "mov"}, {}, {}));
    EXPECT_FALSE(preparer->prepare({"", clip, "mov"}, {}, {}));
}

TEST_F(MediaPreparerTest, TheProbeTellsMediaFromTextAndRandomBytes) {
    const std::string clip = folder.file("real clip.mp4");
    ASSERT_TRUE(lmtest::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=1", "-c:v", "libx264",
                                "-preset", "ultrafast", clip}));
    const std::string song = folder.file("tone.mp3");
    ASSERT_TRUE(lmtest::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", song}));
    const std::string notes = folder.file("notes.txt");
    std::ofstream(notes) << "Shopping list\n- milk\n- bread\n";
    // Random bytes named like a clip.
    const std::string noise = folder.file("clip.mp4");
    {
        std::ofstream out(noise, std::ios::binary);
        std::mt19937 random(43);
        for (int i = 0; i < 50 * 1024; ++i)
            out.put(static_cast<char>(random() & 0xff));
    }
    struct Case {
        // Holding references is fine here because the strings outlive the array. The path with a
        // space in it checks that names are passed intact.
        const std::string& path;
        bool media;
    };
    const Case cases[] = {{clip, true}, {song, true}, {notes, false}, {noise, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(orbelle::localmedia::MediaProbe::isMedia(orbelle::localmedia::MediaProbe::probe(c.path, limits)),
                  c.media);
    }
}

// Building a preparer removes leftover .tmp files from the cache and keeps finished outputs.
// isEncoded and isEncoding look up by id, the file's base name.
TEST_F(MediaPreparerTest, StaleTmpFilesGoAtStartAndClearingEmptiesCacheAndInbox) {
    fs::create_directories(cache());
    fs::create_directories(documents + "/Inbox");
    std::ofstream(cache() + "/old.tmp") << "half";
    std::ofstream(cache() + "/kept.mp4") << "done";
    std::ofstream(documents + "/Inbox/handed.mp4") << "file";
    std::ofstream(documents + "/bookmarks.db") << "bookmarks";
    preparer = std::make_unique<MediaPreparer>(documents, images, queue, limits);
    EXPECT_EQ(filesIn(cache()), std::vector<std::string>{"kept.mp4"});
    EXPECT_FALSE(preparer->isEncoding("old"));
    EXPECT_TRUE(preparer->isEncoded("kept"));
    // Clearing removes the cache folder and the Inbox. It leaves the videos folder and other
    // documents such as bookmarks.db.
    preparer->clearCache();
    EXPECT_FALSE(fs::exists(cache()));
    EXPECT_FALSE(fs::exists(documents + "/Inbox"));
    EXPECT_TRUE(fs::exists(documents + "/videos"));
    EXPECT_TRUE(fs::exists(documents + "/bookmarks.db"));
}

} // namespace
