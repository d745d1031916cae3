// The local web server on loopback, asked by curl as the TV would ask:
// the served forms, the headers, HEAD, ranges, containment and a file too
// large to read into memory.

#include "streaming/LocalWebServer.h"

#include "HttpFetch.h"
#include "support/TempFolder.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using orbelle::streaming::LocalWebServer;
using orbelle::streaming::ServedFolders;
using orbelletest::exchange;
using orbelletest::fetch;
using orbelletest::HttpAnswer;
using orbelletest::parseAnswer;

constexpr const char* kPlaylistType = "application/vnd.apple.mpegurl";

std::string repeated(const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

// The peak resident size of this process, in KiB.
long peakResidentKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

class LocalWebServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(documents);
        std::filesystem::create_directories(tmp);
        server = std::make_unique<LocalWebServer>(ServedFolders{tmp});
        ASSERT_TRUE(server->start());
        ASSERT_NE(0, server->port());
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server->port()) + path;
    }

    static void write(const std::string& path, const std::string& content) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    orbelletest::TempFolder folder{"webserver"};
    const std::string documents = folder.file("Documents");
    const std::string tmp = folder.file("tmp");
    // Outside both served folders.
    const std::string outside = folder.file("outside");
    std::unique_ptr<LocalWebServer> server;
};

void expectServedHeaders(const HttpAnswer& answer, const std::string& type) {
    EXPECT_EQ("*", answer.header("Access-Control-Allow-Origin"));
    EXPECT_EQ("bytes", answer.header("Accept-Ranges"));
    EXPECT_EQ("no-cache", answer.header("Cache-Control"));
    EXPECT_EQ(type, answer.header("Content-Type"));
}

TEST_F(LocalWebServerTest, ServesTheTvsFormsAndRefusesTheRestWithCorsOnEveryAnswer) {
    const std::string movie = repeated("0123456789", 100);
    const std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nseg0.ts\n#EXT-X-ENDLIST\n";
    write(tmp + "/A1B2.mp4", movie);
    write(tmp + "/A1B2.jpg", "jpeg");
    // Prepared items are handed to the TV, never served by their names.
    write(documents + "/videos/cache/A1B2.mp4", movie);
    write(documents + "/videos/cache/C3D4.tmp", "half an export");
    // A page's playlist by its file's name is not served (only by the name
    // it is cast under).
    write(documents + "/blob.m3u8", playlist);
    write(documents + "/data.m3u8", playlist);
    write(tmp + "/X.M3U8", playlist);
    write(tmp + "/notes.qqq", "notes");
    // What the documents folder's Inbox may still hold is never served.
    write(documents + "/Inbox/taxes.pdf", "secret");
    write(documents + "/bookmarks.db", "bookmarks");
    write(documents + "/report.crash", "crash");
    write(documents + "/tmpfile.mp4", "in the documents");
    // Nor is anything in a folder of the temporary folder.
    write(tmp + "/folder/name.mp3", "mp3 bytes");
    write(tmp + "/My Song?.mp3", "song");
    write(tmp + "/empty.mp4", "");
    write(tmp + "/style.css", "body{}");

    const struct {
        std::string path;
        std::vector<std::string> options;
        int status;
        std::string type;
        std::string body;
    } cases[] = {
        {"/tmp/A1B2.mp4", {"-H", "Range: bytes=0-1"}, 206, "video/mp4", "01"},
        {"/tmp/A1B2.mp4", {}, 200, "video/mp4", movie},
        {"/tmp/A1B2.jpg", {}, 200, "image/jpeg", "jpeg"},
        {"/videos/cache/A1B2.mp4", {}, 404, "", ""},
        {"/blob.m3u8?1700000000.250000", {}, 404, "", ""},
        {"/data.m3u8", {}, 404, "", ""},
        {"/tmp/X.M3U8", {}, 200, kPlaylistType, playlist},
        {"/tmp/notes.qqq", {}, 200, "application/octet-stream", "notes"},
        {"/Inbox/taxes.pdf", {}, 404, "", ""},
        {"/%49nbox/taxes.pdf?x=1", {}, 404, "", ""},
        {"/Inbox%2ftaxes.pdf", {}, 404, "", ""},
        {"/tmp/folder/name.mp3", {}, 404, "", ""},
        {"/tmp/My%20Song%3F.mp3", {}, 200, "audio/mpeg", "song"},
        {"/tmp/style.css", {}, 200, "text/css", "body{}"},
        {"/tmp/empty.mp4", {}, 200, "video/mp4", ""},
        {"/tmpfile.mp4", {}, 404, "", ""},
        {"/missing.mp4", {}, 404, "", ""},
        {"/videos/cache/", {}, 404, "", ""},
        {"/videos/cache/C3D4.tmp", {}, 404, "", ""},
        {"/bookmarks.db", {}, 404, "", ""},
        {"/report.crash", {}, 404, "", ""},
        {"/tmp/", {}, 404, "", ""},
        {"/", {}, 404, "", ""},
        {"/tmp/%2e%2e/Documents/bookmarks.db", {}, 404, "", ""},
        {"/Inbox/..%2f..%2foutside", {}, 404, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const HttpAnswer answer = fetch(url(c.path), c.options);
        EXPECT_EQ(c.status, answer.status);
        EXPECT_EQ(c.body, answer.body);
        EXPECT_EQ(std::to_string(c.body.size()), answer.header("Content-Length"));
        if (c.status / 100 == 2) {
            expectServedHeaders(answer, c.type);
        } else {
            EXPECT_EQ("*", answer.header("Access-Control-Allow-Origin"));
            EXPECT_FALSE(answer.has("Cache-Control"));
        }
    }
    const HttpAnswer part = fetch(url("/tmp/A1B2.mp4"), {"-H", "Range: bytes=0-1"});
    EXPECT_EQ("bytes 0-1/1000", part.header("Content-Range"));

    // Other methods are refused before their content is read, CORS
    // included, and their connection ends.
    const HttpAnswer posted = fetch(url("/tmp/A1B2.jpg"), {"-X", "POST", "-d", "x"});
    EXPECT_EQ(405, posted.status);
    EXPECT_EQ("GET, HEAD", posted.header("Allow"));
    EXPECT_EQ("close", posted.header("Connection"));
    EXPECT_EQ("*", posted.header("Access-Control-Allow-Origin"));
    EXPECT_EQ(std::string::npos, posted.body.find("#EXTM3U"));
}

// HEAD has no ranges (Range belongs to GET alone): with or without one it
// answers as a GET without it.
TEST_F(LocalWebServerTest, HeadAnswersWithTheHeadersOfGetAndNoBody) {
    write(tmp + "/A1B2.mp4", repeated("x", 5000));
    const struct {
        std::string path;
        std::vector<std::string> range;
    } cases[] = {
        {"/tmp/A1B2.mp4", {}},
        {"/tmp/A1B2.mp4", {"-H", "Range: bytes=100-"}},
        {"/tmp/A1B2.mp4", {"-H", "Range: bytes=9000-"}},
        {"/tmp/B.mp4", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + (c.range.empty() ? "" : " " + c.range[1]));
        const HttpAnswer got = fetch(url(c.path));
        std::vector<std::string> headOptions = c.range;
        headOptions.push_back("-I");
        const HttpAnswer head = fetch(url(c.path), headOptions);
        EXPECT_EQ(got.status, head.status);
        EXPECT_EQ("", head.body);
        for (const auto& [name, value] : got.headers) {
            EXPECT_EQ(value, head.header(name)) << name;
        }
        // The library adds "Accept-Ranges" to every HEAD answer; nothing else differs.
        for (const auto& [name, value] : head.headers) {
            EXPECT_TRUE(got.has(name) || name == "accept-ranges") << name;
        }
    }
}

// Range as HTTP answers it, over a real socket: one range is cut (a last
// byte past the end means the end), a first byte past the end is 416 with
// "bytes */<size>", and whatever is not one valid byte range is ignored.
// The packaged library (0.11) refuses on its own, with a bare 416, every
// Range it cannot parse; the server takes Range out of the head before the
// library parses it, through the library's protected process_request:
// check again before moving to another version.
TEST_F(LocalWebServerTest, RangesAreAnsweredAsHttpSaysAgainstThePackagedLibrary) {
    EXPECT_EQ(0, std::string(PACKAGED_HTTPLIB_VERSION).rfind("0.11.", 0)) << PACKAGED_HTTPLIB_VERSION;
    const std::string content = repeated("abcdefghij", 100);
    write(tmp + "/clip.mp4", content);
    write(tmp + "/empty.mp4", "");

    const struct {
        std::string path;
        std::vector<std::string> headers;
        int status;
        std::string contentRange;
        std::string body;
    } cases[] = {
        {"/tmp/clip.mp4", {"Range: bytes=0-18446744073709551615"}, 206, "bytes 0-999/1000", content},
        {"/tmp/clip.mp4", {"Range: bytes=10-99999999999999999999"}, 206, "bytes 10-999/1000", content.substr(10)},
        {"/tmp/clip.mp4", {"Range: bytes=-99999999999999999999"}, 206, "bytes 0-999/1000", content},
        {"/tmp/clip.mp4", {"Range: bytes=999-2000"}, 206, "bytes 999-999/1000", "j"},
        {"/tmp/clip.mp4", {"Range: bytes=-3"}, 206, "bytes 997-999/1000", "hij"},
        {"/tmp/clip.mp4", {"Range: bytes=10-"}, 206, "bytes 10-999/1000", content.substr(10)},
        {"/tmp/clip.mp4", {"Range: bytes=0-1048575"}, 206, "bytes 0-999/1000", content},
        {"/tmp/clip.mp4", {"Range: bytes=2-3,"}, 206, "bytes 2-3/1000", "cd"},
        {"/tmp/clip.mp4", {"Range: BYTES=2-3"}, 206, "bytes 2-3/1000", "cd"},
        {"/tmp/clip.mp4", {"Range: bytes=5000-"}, 416, "bytes */1000", ""},
        {"/tmp/clip.mp4", {"Range: bytes=1000-"}, 416, "bytes */1000", ""},
        {"/tmp/clip.mp4", {"Range: bytes=99999999999999999999-"}, 416, "bytes */1000", ""},
        {"/tmp/clip.mp4", {"Range: bytes=-0"}, 416, "bytes */1000", ""},
        // Ignored: an unknown unit, what does not parse, several ranges, a
        // Range beside an If-Range, an empty file.
        {"/tmp/clip.mp4", {"Range: items=0-1"}, 200, "", content},
        {"/tmp/clip.mp4", {"Range: bytes=5-3"}, 200, "", content},
        {"/tmp/clip.mp4", {"Range: bytes=a-b"}, 200, "", content},
        {"/tmp/clip.mp4", {"Range: bytes=0-1,5-9"}, 200, "", content},
        {"/tmp/clip.mp4", {"Range: bytes=0-1", "Range: bytes=5-9"}, 200, "", content},
        {"/tmp/clip.mp4", {"Range: bytes=0-1", "If-Range: \"x\""}, 200, "", content},
        {"/tmp/empty.mp4", {"Range: bytes=0-"}, 200, "", ""},
        {"/tmp/empty.mp4", {"Range: bytes=-5"}, 200, "", ""},
    };
    for (const auto& c : cases) {
        std::string request = "GET " + c.path + " HTTP/1.1\r\nHost: tv\r\nConnection: close\r\n";
        for (const std::string& header : c.headers) {
            request += header + "\r\n";
        }
        SCOPED_TRACE(request);
        const std::string raw = exchange(server->port(), request + "\r\n");
        const HttpAnswer answer = parseAnswer(raw);
        EXPECT_EQ(c.status, answer.status);
        EXPECT_EQ(c.contentRange, answer.header("Content-Range"));
        EXPECT_EQ(std::to_string(c.body.size()), answer.header("Content-Length"));
        EXPECT_EQ(c.body, answer.body);
        EXPECT_EQ("*", answer.header("Access-Control-Allow-Origin"));
        EXPECT_EQ(c.status / 100 == 2, answer.has("Cache-Control"));
    }
}

// A head past the limit is not waited out: the part that came is answered
// as a head cut short, and the connection ends.
TEST_F(LocalWebServerTest, AHeadPastItsLimitIsRefusedAtOnce) {
    write(tmp + "/clip.mp4", "clip");
    // Exactly the limit, all of it read before the answer.
    const size_t limit = orbelle::streaming::WebServerLimits().maxHeadBytes;
    std::string head = "GET /tmp/clip.mp4 HTTP/1.1\r\nHost: tv\r\n";
    while (head.size() < limit) {
        head += "X-Filler: " + std::string(1000, 'x') + "\r\n";
    }
    head.resize(limit);
    const HttpAnswer answer = parseAnswer(exchange(server->port(), head));
    EXPECT_EQ(400, answer.status);
    EXPECT_EQ("*", answer.header("Access-Control-Allow-Origin"));
    EXPECT_EQ("clip", fetch(url("/tmp/clip.mp4")).body);
}

TEST_F(LocalWebServerTest, NoSymlinkIsFollowedAndOnlyRegularFilesAreServed) {
    orbelletest::Watchdog watchdog(std::chrono::seconds(120), "containment");
    write(outside + "/passwd", "root:x:0:0:root:/root:/bin/bash\n");
    write(tmp + "/real.mp4", "real");
    write(documents + "/Inbox/real.mp4", "inbox");
    const std::string cacheTarget = outside + "/cache";
    write(cacheTarget + "/A1B2.mp4", "root: via the cache folder");
    std::filesystem::create_directories(documents + "/videos");

    std::filesystem::create_symlink(outside + "/passwd", tmp + "/file-link.mp4");
    std::filesystem::create_symlink(outside, tmp + "/folder-link");
    std::filesystem::create_symlink("real.mp4", tmp + "/inside-link.mp4");
    std::filesystem::create_symlink(outside + "/passwd", documents + "/blob.m3u8");
    std::filesystem::create_symlink(cacheTarget, documents + "/videos/cache");
    std::filesystem::create_hard_link(documents + "/Inbox/real.mp4", tmp + "/hard.mp4");
    std::filesystem::create_directories(tmp + "/folder.mp4");
    ASSERT_EQ(0, ::mkfifo((tmp + "/pipe.mp4").c_str(), 0600));

    const std::pair<std::string, int> cases[] = {
        {"/tmp/file-link.mp4", 404},    {"/tmp/folder-link/passwd", 404}, {"/tmp/inside-link.mp4", 404},
        {"/blob.m3u8", 404},            {"/videos/cache/A1B2.mp4", 404},  {"/tmp/folder.mp4", 404},
        {"/tmp/pipe.mp4", 404},         {"/tmp/hard.mp4", 200},           {"/tmp/real.mp4", 200},
    };
    for (const auto& [path, status] : cases) {
        SCOPED_TRACE(path);
        const HttpAnswer answer = fetch(url(path));
        EXPECT_EQ(status, answer.status);
        EXPECT_EQ(std::string::npos, answer.body.find("root:"));
    }
    EXPECT_EQ("inbox", fetch(url("/tmp/hard.mp4")).body);
}

// A file handed over is served from its descriptor under its token and
// name, as it was when it was added, until it is removed.
TEST_F(LocalWebServerTest, HandedFilesAreServedWhereTheyLieAsTheyWereHandedWhileAdded) {
    write(outside + "/my clip.mp4", "0123456789");
    write(outside + "/other.mp4", "other");
    const auto openFile = [](const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); };
    const auto served = server->serveHandedFile(openFile(outside + "/my clip.mp4"), "my clip.mp4");
    ASSERT_TRUE(served);
    const std::string token = served->substr(std::string("/handed/").size(), 32);
    EXPECT_EQ("/handed/" + token + "/my clip.mp4", *served);
    const auto address = server->urlFor("127.0.0.1", *served);
    ASSERT_TRUE(address);
    EXPECT_EQ(url("/handed/" + token + "/my%20clip.mp4"), *address);
    const auto other = server->serveHandedFile(openFile(outside + "/other.mp4"), ".other.mp4");
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->ends_with("/other.mp4"));
    EXPECT_NE(token, other->substr(std::string("/handed/").size(), 32));
    EXPECT_FALSE(server->serveHandedFile(openFile(outside), "folder.mp4"));
    EXPECT_FALSE(server->serveHandedFile(-1, "none.mp4"));

    const std::string wrongToken(32, 'a');
    std::string upperToken = token;
    std::transform(upperToken.begin(), upperToken.end(), upperToken.begin(), ::toupper);
    const std::pair<std::string, int> cases[] = {
        {"/handed/" + token + "/my%20clip.mp4", 200},
        {"/handed/" + token + "/my%20clip.mp4?any", 200},
        {"/handed/" + token + "/other.mp4", 404},
        {"/handed/" + wrongToken + "/my%20clip.mp4", 404},
        {"/handed/" + token, 404},
        {"/handed/" + token + "/", 404},
        {"/tmp/../handed/" + token + "/my%20clip.mp4", 404},
    };
    for (const auto& [path, status] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(status, fetch(url(path)).status);
    }
    if (upperToken != token) {
        EXPECT_EQ(404, fetch(url("/handed/" + upperToken + "/my%20clip.mp4")).status);
    }
    EXPECT_EQ("0123456789", fetch(*address).body);
    const HttpAnswer part = fetch(*address, {"-H", "Range: bytes=2-4"});
    EXPECT_EQ(206, part.status);
    EXPECT_EQ("234", part.body);

    // Renamed away, and across a restart on another port: still the same file.
    std::filesystem::rename(outside + "/my clip.mp4", outside + "/renamed.mp4");
    server->stop();
    ASSERT_TRUE(server->start());
    EXPECT_EQ("0123456789", fetch(*server->urlFor("127.0.0.1", *served)).body);
    // The TV reads what it was handed, whatever becomes of the file's name
    // and time, and none of what is written after it; what it was handed
    // and no longer exists is not served.
    const std::string renamed = outside + "/renamed.mp4";
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"touched", [&] { std::filesystem::last_write_time(renamed, std::filesystem::file_time_type::clock::now()); }},
        {"grown", [&] { std::ofstream(renamed, std::ios::app) << "written later"; }},
        {"deleted", [&] { std::filesystem::remove(renamed); }},
    };
    for (const auto& [change, make] : changes) {
        SCOPED_TRACE(change);
        make();
        const HttpAnswer whole = fetch(*server->urlFor("127.0.0.1", *served));
        EXPECT_EQ(200, whole.status);
        EXPECT_EQ("0123456789", whole.body);
        const HttpAnswer tail = fetch(*server->urlFor("127.0.0.1", *served), {"-H", "Range: bytes=8-"});
        EXPECT_EQ(206, tail.status);
        EXPECT_EQ("89", tail.body);
    }
    const auto cut = server->serveHandedFile(openFile(outside + "/other.mp4"), "cut.mp4");
    ASSERT_TRUE(cut);
    EXPECT_EQ(0, ::truncate((outside + "/other.mp4").c_str(), 2));
    EXPECT_EQ(404, fetch(*server->urlFor("127.0.0.1", *cut)).status);
    server->stopServingHandedFile(*cut);
    std::ofstream(outside + "/other.mp4", std::ios::trunc) << "other";

    EXPECT_EQ("other", fetch(*server->urlFor("127.0.0.1", *other)).body);
    server->stopServingHandedFile(*other);
    EXPECT_EQ(404, fetch(*server->urlFor("127.0.0.1", *other)).status);
    server->stopServingHandedFile("/handed/unknown/x.mp4");
}

// A path named before anything is served there (a page's playlist, named
// when it is taken): nothing until a file is served at it; serving there
// again takes the newer file, and each serving ends on its own.
TEST_F(LocalWebServerTest, APathNamedAheadIsServedOnlyWhileAFileIsServedAtIt) {
    write(outside + "/first.m3u8", "#EXTM3U\nfirst\n");
    write(outside + "/second.m3u8", "#EXTM3U\nsecond\n");
    const auto openFile = [](const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); };
    const auto named = LocalWebServer::newHandedPath("blob.m3u8");
    ASSERT_TRUE(named);
    EXPECT_TRUE(std::regex_match(*named, std::regex("/handed/[0-9a-f]{32}/blob\\.m3u8")));
    EXPECT_NE(*named, *LocalWebServer::newHandedPath("blob.m3u8"));
    const auto address = server->urlFor("127.0.0.1", *named, "1700000000.250000");
    ASSERT_TRUE(address);
    EXPECT_EQ(404, fetch(*address).status);

    ASSERT_TRUE(server->serveHandedFileAt(*named, openFile(outside + "/first.m3u8")));
    const HttpAnswer first = fetch(*address);
    EXPECT_EQ(200, first.status);
    EXPECT_EQ(kPlaylistType, first.header("Content-Type"));
    EXPECT_EQ("#EXTM3U\nfirst\n", first.body);
    ASSERT_TRUE(server->serveHandedFileAt(*named, openFile(outside + "/second.m3u8")));
    EXPECT_EQ("#EXTM3U\nsecond\n", fetch(*address).body);
    server->stopServingHandedFile(*named);
    EXPECT_EQ("#EXTM3U\nsecond\n", fetch(*address).body);
    server->stopServingHandedFile(*named);
    EXPECT_EQ(404, fetch(*address).status);

    EXPECT_FALSE(server->serveHandedFileAt("/blob.m3u8", openFile(outside + "/first.m3u8")));
    EXPECT_FALSE(server->serveHandedFileAt("/handed/x/blob.m3u8", openFile(outside + "/first.m3u8")));
    EXPECT_FALSE(server->serveHandedFileAt(*named, openFile(outside)));
}

TEST_F(LocalWebServerTest, ALargeFileIsStreamedFromDiskNotReadIntoMemory) {
    constexpr off_t kSize = off_t{2} << 30;
    const std::string path = tmp + "/large.mp4";
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(0, ::ftruncate(fd, kSize));
        ASSERT_EQ(8, ::pwrite(fd, "LASTBYTE", 8, kSize - 8));
        ::close(fd);
    }
    const long peakBefore = peakResidentKib();
    ASSERT_GT(peakBefore, 0);

    for (const std::string range : {"bytes=-8", "bytes=2147483640-", "bytes=2147483640-9999999999"}) {
        const HttpAnswer answer = fetch(url("/tmp/large.mp4"), {"-H", "Range: " + range});
        EXPECT_EQ(206, answer.status) << range;
        EXPECT_EQ("LASTBYTE", answer.body) << range;
        EXPECT_EQ("bytes 2147483640-2147483647/2147483648", answer.header("Content-Range")) << range;
    }
    const HttpAnswer head = fetch(url("/tmp/large.mp4"), {"-I"});
    EXPECT_EQ(200, head.status);
    EXPECT_EQ("2147483648", head.header("Content-Length"));

    EXPECT_LT(peakResidentKib() - peakBefore, 64 * 1024) << "the peak resident size grew";
}

TEST_F(LocalWebServerTest, UrlForNamesServedPathsOnTheCurrentPort) {
    write(tmp + "/My Song?.mp3", "song");
    const std::string port = std::to_string(server->port());
    EXPECT_EQ("http://10.77.0.1:" + port + "/tmp/My%20Song%3F.mp3", server->urlFor("10.77.0.1", "/tmp/My Song?.mp3"));
    const std::string handed = "/handed/0123456789abcdef0123456789abcdef/blob.m3u8";
    EXPECT_EQ("http://10.77.0.1:" + port + handed + "?1700000000.250000",
              server->urlFor("10.77.0.1", handed, "1700000000.250000"));
    for (const std::string path : {"/bookmarks.db", "/blob.m3u8", "/tmp/../x", "tmp/a", "/videos/cache/A1B2.jpg",
                                   "/tmp/picked/My Song?.mp3", ""}) {
        EXPECT_EQ(std::nullopt, server->urlFor("10.77.0.1", path)) << path;
    }

    // The encoded address leads back to the file.
    const auto local = server->urlFor("127.0.0.1", "/tmp/My Song?.mp3");
    ASSERT_TRUE(local);
    EXPECT_EQ("song", fetch(*local).body);

    server->stop();
    EXPECT_FALSE(server->running());
    EXPECT_EQ(0, server->port());
    EXPECT_EQ(std::nullopt, server->urlFor("10.77.0.1", handed));
}

} // namespace
