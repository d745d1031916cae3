// The pure rules of local media as tables: the preparation plan and its
// ffmpeg arguments, the cast request per kind, the reader of ffprobe's JSON,
// the wait for a file that changes.

#include "localmedia/CastRequest.h"
#include "localmedia/ChangingFileWait.h"
#include "localmedia/MediaProbe.h"
#include "localmedia/PreparationPlan.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

using orbelle::localmedia::CastKind;
using orbelle::localmedia::CastRequest;
using orbelle::localmedia::ChangingFileWait;
using orbelle::localmedia::MediaProbe;
using orbelle::localmedia::PreparationPlan;
using orbelle::localmedia::ProbeResult;
using Kind = PreparationPlan::Kind;

// Builds the ProbeResult the plan reads: which tracks exist, the coded size, whether it is shown a
// quarter turned, and cover art. Every other field keeps its default.
ProbeResult probeOf(bool video, bool audio, int width = 0, int height = 0, bool quarterTurn = false,
                    bool cover = false) {
    ProbeResult probe;
    probe.hasVideo = video;
    probe.hasAudio = audio;
    probe.width = width;
    probe.height = height;
    probe.quarterTurn = quarterTurn;
    probe.hasCoverArt = cover;
    return probe;
}

TEST(PreparationPlanTest, EachRowOfThePlan) {
    struct Case {
        const char* name;
        const char* extension;
        std::optional<ProbeResult> probe;
        Kind kind;
        int width;
        int height;
    };
    // Images are chosen by extension alone, in any case, and need no probe. Every other file needs
    // one, so a failed ffprobe (nullopt) is NotPlayable. mp4 with any track is remuxed, and mp3 is
    // copied even with cover art. Other audio is encoded, and other video is transcoded at the
    // size transcodeSize gives.
    const Case cases[] = {
        {"image", "jpg", std::nullopt, Kind::Image, 0, 0},
        {"image in upper case", "HEIC", std::nullopt, Kind::Image, 0, 0},
        {"jpeg", "jpeg", std::nullopt, Kind::Image, 0, 0},
        {"portrait 1920x1080 turned", "MOV", probeOf(true, true, 1920, 1080, true), Kind::Transcode, 608, 1080},
        {"odd landscape", "mkv", probeOf(true, true, 1279, 719), Kind::Transcode, 1280, 720},
        {"landscape", "mov", probeOf(true, false, 1920, 1080), Kind::Transcode, 1920, 1080},
        {"mp4 video is copied", "mp4", probeOf(true, true, 1920, 1080), Kind::Remux, 0, 0},
        {"MP4 in upper case", "MP4", probeOf(true, true, 640, 480), Kind::Remux, 0, 0},
        {"mp4 audio only", "mp4", probeOf(false, true), Kind::Remux, 0, 0},
        {"mp3", "mp3", probeOf(false, true), Kind::AudioCopy, 0, 0},
        {"mp3 with cover art is audio", "mp3", probeOf(false, true, 0, 0, false, true), Kind::AudioCopy, 0, 0},
        {"other audio", "flac", probeOf(false, true), Kind::AudioEncode, 0, 0},
        {"no track", "mov", probeOf(false, false), Kind::NotPlayable, 0, 0},
        {"ffprobe failed", "mov", std::nullopt, Kind::NotPlayable, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // width and height are only filled for Transcode; every other kind leaves them 0.
        const auto plan = PreparationPlan::decide(c.extension, c.probe);
        EXPECT_EQ(plan.kind, c.kind);
        EXPECT_EQ(plan.width, c.width);
        EXPECT_EQ(plan.height, c.height);
    }
}

TEST(PreparationPlanTest, SidesAreRoundedToTheNearestEvenNumber) {
    struct Case {
        int width, height;
        bool quarterTurn;
        int outWidth, outHeight;
    };
    // A quarter turn keeps the height, and the width is height times height over width:
    // 1080*1080/1920 = 607.5 gives 608, and 720*720/1280 = 405 gives 406. Without a turn each side
    // only goes to an even number, so 1279x719 becomes 1280x720. A zero side gives 0x0.
    const Case cases[] = {
        {1920, 1080, true, 608, 1080},  // 607.5
        {1920, 1080, false, 1920, 1080}, {1279, 719, false, 1280, 720}, {641, 481, false, 642, 482},
        {1280, 720, true, 406, 720},    // 405
        {0, 1080, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(PreparationPlan::transcodeSize(c.width, c.height, c.quarterTurn),
                  std::make_pair(c.outWidth, c.outHeight));
    }
}

// Joins the arguments with spaces so each case compares a single string.
std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& arg : args)
        text += (text.empty() ? "" : " ") + arg;
    return text;
}

TEST(PreparationPlanTest, ArgumentsOfEachRow) {
    // Both paths reach ffmpeg behind "file:" under a file,pipe protocol whitelist. So an input
    // path holding "-in" and an output holding "http:" are both read as plain files.
    const std::string common = "ffmpeg -nostdin -v error -protocol_whitelist file,pipe -i file:/media/-in.mov ";
    const std::string tail = "-progress pipe:1 -nostats -movflags +faststart -f ";
    struct Case {
        Kind kind;
        const char* middle;
        const char* format;
    };
    // Only the transcode row uses the plan's width and height, in its scale filter. Remux copies
    // whatever video and audio streams exist, the audio rows map audio alone, and each row names
    // its container after -f.
    const Case cases[] = {
        {Kind::Transcode,
         "-map 0:V:0 -map 0:a:0? -vf scale=608:1080 -pix_fmt yuv420p -c:v libx264 -preset veryfast -profile:v high "
         "-b:v 6M -c:a aac -ac 2 -ar 44100 -b:a 128k ",
         "mp4"},
        {Kind::Remux, "-map 0:v? -map 0:a? -c copy ", "mp4"},
        {Kind::AudioCopy, "-map 0:a -c:a copy ", "caf"},
        {Kind::AudioEncode, "-map 0:a -c:a aac -b:a 128k ", "ipod"},
    };
    for (const Case& c : cases) {
        PreparationPlan plan;
        plan.kind = c.kind;
        plan.width = 608;
        plan.height = 1080;
        EXPECT_EQ(joined(plan.ffmpegArguments("/media/-in.mov", "/cache/http:x.tmp")),
                  common + c.middle + tail + c.format + " -y file:/cache/http:x.tmp");
    }
    PreparationPlan image;
    image.kind = Kind::Image;
    // Images need no preparation, so they get no arguments.
    EXPECT_TRUE(image.ffmpegArguments("/a.jpg", "/b.tmp").empty());
}

TEST(CastRequestTest, PreparedFileAndMetadataPerKind) {
    const std::string picked = "file:///home/u/Videos/clip.mp4";
    const std::string pickedImage = "file:///home/u/a/my%20pic%20%231%3F.jpg";
    const std::string photo = "assets-library://asset/asset.HEIC?id=0123abcd&ext=HEIC";
    const std::string photoVideo = "assets-library://asset/asset.MOV?id=ABC&ext=MOV";
    const std::string video = "ipod-library://item/item.mkv?id=DEF";
    const std::string song = "ipod-library://item/item.mp3?id=12345";
    const std::string served = "/handed/0123456789abcdef0123456789abcdef/x";
    struct Case {
        const char* name;
        CastKind kind;
        std::string address;
        std::optional<CastRequest::Track> track;
        // A library item's file in the cache folder.
        std::optional<std::string> preparedName;
        nlohmann::json metadata;
    };
    // A library item is prepared as its id plus .jpg for an image address and .mp4 otherwise,
    // songs included. Tagged songs use title and artist as metadata, without noreplay. The other
    // rows get a category title and noreplay, with the address as description, except the picked
    // video's "Test".
    const Case cases[] = {
        {"photo", CastKind::PhotoAsset, photo, {}, "0123abcd.jpg",
         {{"title", "Photos"}, {"description", photo}, {"noreplay", true}}},
        {"photo-library video", CastKind::PhotoAsset, photoVideo, {}, "ABC.mp4",
         {{"title", "Videos"}, {"description", photoVideo}, {"noreplay", true}}},
        {"video", CastKind::LibraryVideo, video, {}, "DEF.mp4",
         {{"title", "Videos"}, {"description", video}, {"noreplay", true}}},
        {"song with tags", CastKind::LibraryMusic, song, CastRequest::Track{"Song A", "Band B"}, "12345.mp4",
         {{"title", "Song A"}, {"description", "Band B"}}},
        {"song without tags", CastKind::LibraryMusic, song, CastRequest::Track{"", ""}, "12345.mp4",
         {{"title", "Music"}, {"description", song}}},
        {"song without a track", CastKind::LibraryMusic, song, std::nullopt, "12345.mp4",
         {{"title", "Music"}, {"description", song}}},
        // Files are cast from where they lie, never prepared.
        {"picked video", CastKind::File, picked, {}, std::nullopt,
         {{"title", "Files"}, {"description", "Test"}, {"noreplay", true}}},
        {"picked image with spaces, # and ?", CastKind::File, pickedImage, {}, std::nullopt,
         {{"title", "Photos"}, {"description", pickedImage}, {"noreplay", true}}},
        {"unsafe id", CastKind::LibraryVideo, "ipod-library://item/item.mkv?id=../../x", {}, std::nullopt,
         {{"title", "Videos"}, {"description", "ipod-library://item/item.mkv?id=../../x"}, {"noreplay", true}}},
        {"no id", CastKind::LibraryVideo, "ipod-library://item/item.mkv", {}, std::nullopt,
         {{"title", "Videos"}, {"description", "ipod-library://item/item.mkv"}, {"noreplay", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.kind != CastKind::File) {
            // An id that itemId refuses, such as ../../x or no id at all, gives no prepared name,
            // yet a request is still made.
            EXPECT_EQ(CastRequest::preparedName(c.address), c.preparedName);
        }
        const auto request = CastRequest::make(c.kind, c.address, served, c.track);
        EXPECT_EQ(request.servedPath, served);
        EXPECT_EQ(nlohmann::json::parse(request.metadataJson), c.metadata);
        // Compact: no space outside the strings.
        EXPECT_EQ(request.metadataJson, c.metadata.dump());
    }
}

TEST(CastRequestTest, ItemIdAndImageAddresses) {
    // itemId takes the value of the id query field.
    EXPECT_EQ(CastRequest::itemId("ipod-library://item/item.mp3?id=12345"), "12345");
    EXPECT_EQ(CastRequest::itemId("assets-library://asset/asset.MOV?id=ABC&ext=MOV"), "ABC");
    // Up to 64 characters are accepted; 65, an empty id or one holding a slash give nullopt.
    EXPECT_EQ(CastRequest::itemId("a?id=" + std::string(64, 'a')), std::string(64, 'a'));
    EXPECT_EQ(CastRequest::itemId("a?id=" + std::string(65, 'a')), std::nullopt);
    EXPECT_EQ(CastRequest::itemId("a?id=&ext=MOV"), std::nullopt);
    EXPECT_EQ(CastRequest::itemId("a?id=a/b"), std::nullopt);
    // Image addresses are recognised by extension in any case, HEIC and JPG here; MOV is not one.
    EXPECT_TRUE(CastRequest::isImageAddress("assets-library://asset/asset.HEIC?id=1&ext=HEIC"));
    EXPECT_TRUE(CastRequest::isImageAddress("file:///tmp/x/A.JPG"));
    EXPECT_FALSE(CastRequest::isImageAddress("assets-library://asset/asset.MOV?id=1&ext=MOV"));
}

TEST(CastRequestTest, FileAddressesRoundTrip) {
    // Spaces, # and ?, UTF-8 bytes and a literal % must all come back unchanged after the
    // percent-encoding round trip.
    for (const std::string path : {"/tmp/a b/#1?.mp4", "/home/u/caf\xc3\xa9.jpg", "/x/100%.mp3"}) {
        const std::string url = CastRequest::fileUrlOf(path);
        EXPECT_TRUE(url.starts_with("file:///"));
        EXPECT_EQ(url.find(' '), std::string::npos);
        EXPECT_EQ(CastRequest::pathOfFileUrl(url), path);
    }
    // A cut-off escape, an encoded NUL and a non-empty host are each refused.
    EXPECT_EQ(CastRequest::pathOfFileUrl("file:///a/%2"), std::nullopt);
    EXPECT_EQ(CastRequest::pathOfFileUrl("file:///a/%00b"), std::nullopt);
    EXPECT_EQ(CastRequest::pathOfFileUrl("file://host/a"), std::nullopt);
}

// Captured from ffprobe 5.1 and cut to the fields that matter.
constexpr char kPortraitMov[] = R"({"streams":[
 {"index":0,"codec_name":"h264","codec_type":"video","width":1920,"height":1080,
  "disposition":{"default":1,"attached_pic":0},
  "side_data_list":[{"side_data_type":"Display Matrix","displaymatrix":"...","rotation":-90}]},
 {"index":1,"codec_name":"aac","codec_type":"audio","channels":1,"disposition":{"default":1,"attached_pic":0}}],
 "format":{"filename":"clip.mov","format_name":"mov,mp4,m4a,3gp,3g2,mj2","duration":"2.000000",
  "tags":{"major_brand":"qt  "}}})";
// The mjpeg stream with attached_pic 1 counts as cover art, not video, so this probe has audio
// only and no size.
constexpr char kCoverArtMp3[] = R"({"streams":[
 {"index":0,"codec_name":"mp3","codec_type":"audio","disposition":{"default":0,"attached_pic":0}},
 {"index":1,"codec_name":"mjpeg","codec_type":"video","width":64,"height":64,
  "disposition":{"default":0,"attached_pic":1}}],
 "format":{"format_name":"mp3","duration":"2.037551","tags":{"title":"Song A","artist":"Band B"}}})";
// A duration of N/A gives no duration. The rotate tag of 270 counts as a quarter turn, and
// upper-case TITLE and ARTIST tags are read.
constexpr char kStreamNoDuration[] = R"({"streams":[
 {"index":0,"codec_type":"video","width":640,"height":480,"tags":{"rotate":"270"}}],
 "format":{"duration":"N/A","tags":{"TITLE":"Upper","ARTIST":"Case"}}})";

TEST(MediaProbeTest, ReadsCapturedAnswers) {
    struct Case {
        const char* name;
        const char* json;
        bool video, audio, cover, turned;
        int width, height;
        std::optional<double> duration;
        const char* title;
        const char* artist;
    };
    const Case cases[] = {
        {"portrait mov", kPortraitMov, true, true, false, true, 1920, 1080, 2.0, "", ""},
        {"mp3 with cover art", kCoverArtMp3, false, true, true, false, 0, 0, 2.037551, "Song A", "Band B"},
        {"no duration, old rotate tag", kStreamNoDuration, true, false, false, true, 640, 480, std::nullopt, "Upper",
         "Case"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto probe = MediaProbe::parse(c.json);
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->hasVideo, c.video);
        EXPECT_EQ(probe->hasAudio, c.audio);
        EXPECT_EQ(probe->hasCoverArt, c.cover);
        EXPECT_EQ(probe->quarterTurn, c.turned);
        EXPECT_EQ(probe->width, c.width);
        EXPECT_EQ(probe->height, c.height);
        EXPECT_EQ(probe->duration, c.duration);
        EXPECT_EQ(probe->title, c.title);
        EXPECT_EQ(probe->artist, c.artist);
    }
    // Anything but an object holding both streams and format is refused. An empty streams list
    // alongside a format still parses, as the next test relies on.
    for (const char* broken : {"", "[]", "{\"streams\":[]}", "{\"format\":{}}", "not json"}) {
        EXPECT_EQ(MediaProbe::parse(broken), std::nullopt) << broken;
    }
}

TEST(MediaProbeTest, OnlyAPictureVideoOrSoundStreamIsMedia) {
    struct Case {
        const char* name;
        std::optional<ProbeResult> probe;
        bool media;
    };
    // Media needs at least one playable video or audio stream. A cover picture alone or subtitles
    // alone do not count, and a failed probe is no media.
    const Case cases[] = {
        {"clip with sound", MediaProbe::parse(kPortraitMov), true},
        {"song with its cover", MediaProbe::parse(kCoverArtMp3), true},
        {"picture or silent clip", MediaProbe::parse(kStreamNoDuration), true},
        {"sound only", probeOf(false, true), true},
        {"subtitles only",
         MediaProbe::parse(R"({"streams":[{"codec_type":"subtitle","codec_name":"subrip"}],"format":{}})"), false},
        {"a cover and nothing to play", probeOf(false, false, 0, 0, false, true), false},
        {"no stream", MediaProbe::parse(R"({"streams":[],"format":{}})"), false},
        {"unreadable (ffprobe failed)", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MediaProbe::isMedia(c.probe), c.media);
    }
}

// The file's state at each look, as letters (a letter a stamp, "-" no file
// at the path), after it changed while it was read ("*" there: it changed
// while read again, or once the TV has it; "." a look at the file the TV
// has that found it unchanged), and what each step answers: L look again,
// R read again, W still being written.
TEST(ChangingFileWaitTest, ReadAgainOnceQuietGivenUpOnceTheBoundIsSpent) {
    using namespace std::chrono_literals;
    orbelle::localmedia::LocalMediaLimits limits;
    limits.changingFileLook = 250ms;
    limits.changingFileQuiet = 1000ms;
    limits.changingFileWait = 3000ms; // 12 looks, 4 of them quiet
    orbelle::localmedia::LocalMediaLimits roundedUp = limits;
    roundedUp.changingFileQuiet = 600ms; // 3 looks
    orbelle::localmedia::LocalMediaLimits noInterval = limits;
    noInterval.changingFileLook = 0ms;
    noInterval.changingFileQuiet = 2ms;
    noInterval.changingFileWait = 0ms; // as many looks as quiet needs
    struct Case {
        const char* name;
        const orbelle::localmedia::LocalMediaLimits& limits;
        const char* states;
        const char* answers;
    };
    // "AAAA": after changed(first) each A matches, and the fourth quiet look answers R. "BCDDDDD"
    // changes at B, C and the first D, then four quiet D looks give R. "-----": the first missing
    // stamp is a change, then four quiet looks follow. "AB": 2 ms of quiet on a 1 ms interval
    // needs two looks, a 0 bound allows just those, and B's change at the second gives W.
    const Case cases[] = {
        {"stops changing at once", limits, "AAAA", "LLLR"},
        {"written a while, then quiet", limits, "BCDDDDD", "LLLLLLR"},
        {"quiet again only at the last look", limits, "BCDEFGHIIIII", "LLLLLLLLLLLR"},
        {"still changing at the bound", limits, "BCDEFGHIJKLM", "LLLLLLLLLLLW"},
        // It paused 4 looks between its changes: it must rest 4 more.
        {"changed again while read again: the looks go on", limits, "AAAA*AAAAAAAA", "LLLRLLLLLLLLR"},
        {"changed again while read again after a long count: a new count", limits, "BCDEFGHIIIII*", "LLLLLLLLLLLRL"},
        {"gone from its path, and it stays so", limits, "-----", "LLLLR"},
        {"a quiet time between looks is rounded up", roundedUp, "AAA", "LLR"},
        {"no interval nor wait: as many looks as quiet needs", noInterval, "AB", "LW"},
        {"handed, then changed: the looks at it spend nothing of the bound", limits, "AAAA......*BB", "LLLR......LLL"},
        {"changed once a bound passed while the TV had it: a new count", limits, "AAAA........*", "LLLR........L"},
    };
    const orbelle::localmedia::FileStamp first{1, 7, 100, 5, 0};
    // Each letter adds its distance from A to the size, so A equals first, other letters differ,
    // and "-" is a file no longer at its path.
    const auto stampOf = [&](char state) -> std::optional<orbelle::localmedia::FileStamp> {
        if (state == '-')
            return std::nullopt;
        auto stamp = first;
        stamp.size += state - 'A';
        return stamp;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChangingFileWait wait(c.limits);
        // The interval never falls below 1 ms, even with changingFileLook at 0.
        EXPECT_EQ(wait.interval().count(), std::max<std::int64_t>(1, c.limits.changingFileLook.count()));
        EXPECT_EQ(wait.changed(first), ChangingFileWait::Next::LookAgain);
        EXPECT_EQ(wait.spent(), 0);
        std::string answers;
        double spent = 0;
        for (const char* state = c.states; *state; ++state) {
            if (*state == '.') {
                wait.watched();
                answers += '.';
                continue;
            }
            // '*' reports a change through changed, as the cast does once the file was read again
            // or handed to the TV.
            const auto next = *state == '*' ? wait.changed(first) : wait.look(stampOf(*state));
            answers += next == ChangingFileWait::Next::LookAgain ? 'L'
                       : next == ChangingFileWait::Next::ReadAgain ? 'R'
                                                                   : 'W';
            // spent stays within 0 and 1 after every step.
            spent = wait.spent();
            EXPECT_GE(spent, 0.0);
            EXPECT_LE(spent, 1.0);
            // A wait that ends has come all the way.
            if (next != ChangingFileWait::Next::LookAgain) {
                EXPECT_EQ(spent, 1.0);
            }
        }
        EXPECT_EQ(answers, c.answers);
    }
}

// A file handed to the TV at 0 s, looked at every 250 ms with today's
// limits as the cast does (the TV's copy watched; once it changed, waited
// for; read again at once, the TV then having it as it is), changed at the
// times given: when it is read again, and when it is given up on.
TEST(ChangingFileWaitTest, AFileIsReadAgainAfterItsLastChangeAndGivenUpOnOnlyWhenItGoesOnChanging) {
    using namespace std::chrono_literals;
    // The expected times below are worked from these defaults, so the assertions pin them.
    const orbelle::localmedia::LocalMediaLimits limits;
    ASSERT_EQ(limits.changingFileLook, 250ms);
    ASSERT_EQ(limits.changingFileQuiet, 1000ms);
    ASSERT_EQ(limits.changingFileWait, 12000ms);
    const auto every = [](std::chrono::milliseconds from, std::chrono::milliseconds step,
                          std::chrono::milliseconds until) {
        std::vector<std::chrono::milliseconds> times;
        for (auto at = from; at <= until; at += step)
            times.push_back(at);
        return times;
    };
    struct Case {
        const char* name;
        std::vector<std::chrono::milliseconds> changes;
        // "R <ms>" read again, "W <ms>" given up on.
        std::vector<std::string> answers;
    };
    // The change at 20 s is seen at the 20000 ms look, and after four quiet looks it is read again
    // at 21000 ms. A file changing on every look from 2 s on uses up the 12000 ms bound at 14000
    // ms and is given up on. Pauses of 750 ms are three looks, fewer than the four quiet looks
    // needed, so that file never rests and also ends at 14000 ms.
    const Case cases[] = {
        {"a single late change", {20s}, {"R 21000"}},
        // The second step rests longer than the bound allows to wait: the
        // wait for it is the bound's, and it is read again.
        {"a download finished in two steps 15 s apart", {2s, 17s}, {"R 3000", "R 29000"}},
        // One change shows no pause: its first rest is taken as the end;
        // after that it is read again only once its bursts are over.
        {"written every 4 s for 48 s", every(4s, 4s, 48s), {"R 5000", "R 52750"}},
        {"changed on every look from 2 s on", every(2s, 250ms, 120s), {"W 14000"}},
        {"written with pauses shorter than the quiet", every(2s, 750ms, 120s), {"W 14000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChangingFileWait wait(limits);
        const auto stampAt = [&](std::chrono::milliseconds at) {
            orbelle::localmedia::FileStamp stamp{1, 7, 100, 5, 0};
            // The size grows by one for each change at or before at, so the stamp differs from the
            // handed one once any change has happened since.
            stamp.size += std::count_if(c.changes.begin(), c.changes.end(), [at](auto when) { return when <= at; });
            return stamp;
        };
        // What the TV has; it is replaced by the current stamp each time the file is read again.
        auto handed = stampAt(0ms);
        bool waiting = false;
        std::vector<std::string> answers;
        // Looks run every 250 ms up to 120 s and stop after the first W, because a file that was
        // given up on is not looked at again.
        for (auto at = 250ms; at <= 120s && (answers.empty() || answers.back()[0] != 'W'); at += 250ms) {
            const auto now = stampAt(at);
            auto next = ChangingFileWait::Next::LookAgain;
            // While waiting, each look goes to look. Otherwise a stamp that differs from the
            // handed one starts a wait through changed, and an unchanged one is a watched look
            // that spends nothing.
            if (waiting) {
                next = wait.look(now);
            } else if (now != handed) {
                next = wait.changed(now);
                waiting = true;
            } else {
                wait.watched();
            }
            if (next == ChangingFileWait::Next::ReadAgain) {
                answers.push_back("R " + std::to_string(at.count()));
                handed = now;
                waiting = false;
            } else if (next == ChangingFileWait::Next::StillBeingWritten) {
                answers.push_back("W " + std::to_string(at.count()));
            }
        }
        EXPECT_EQ(answers, c.answers);
    }
}

// Looks at a file the TV has spend nothing of the bound before it first
// changed: a file that changes once, long after it was handed, is waited
// for in full.
TEST(ChangingFileWaitTest, TheBoundStartsWithTheFirstChange) {
    using namespace std::chrono_literals;
    orbelle::localmedia::LocalMediaLimits limits;
    limits.changingFileLook = 250ms;
    limits.changingFileQuiet = 1000ms;
    limits.changingFileWait = 3000ms;
    ChangingFileWait wait(limits);
    for (int look = 0; look < 100; ++look)
        wait.watched();
    EXPECT_EQ(wait.spent(), 0);
    const orbelle::localmedia::FileStamp grown{1, 7, 200, 6, 0};
    // The bound starts only here, so all 3000 ms remain. Three quiet looks answer L, and the
    // fourth, completing 1000 ms of quiet, answers R.
    EXPECT_EQ(wait.changed(grown), ChangingFileWait::Next::LookAgain);
    for (int look = 0; look < 3; ++look)
        EXPECT_EQ(wait.look(grown), ChangingFileWait::Next::LookAgain);
    EXPECT_EQ(wait.look(grown), ChangingFileWait::Next::ReadAgain);
}

} // namespace
