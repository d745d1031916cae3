// The page scripts' messages through the router, as tables.

#include "ui/browser/found/PageMessageRouter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace orbelle::ui;

namespace {

using List = std::vector<std::string>;
using Entries = std::vector<ScriptValue::Entry>;
using orbelle::app::FoundVideo;

constexpr char kStart[] = "https://m.youtube.com/";
constexpr char kPage[] = "https://example.org/watch.html";
constexpr char kData[] = "data:application/vnd.apple.mpegurl;base64,";
// "#EXTM3U\n" and "#EXTM3U\nb\n".
constexpr char kPlaylistA[] = "I0VYVE0zVQo=";
constexpr char kPlaylistB[] = "I0VYVE0zVQpiCg==";

struct Written {
    PlaylistCapture::File file;
    std::string text;
    // The frame and player named for it.
    std::string source = "";
};

// Captures recorded; the address names the file and how many came before.
struct Recorder {
    std::vector<Written> written;
    bool serverRunning = true;

    PageMessageRouter::Capture capture() {
        return [this](PlaylistCapture::File file, std::string_view text,
                      std::string_view source) -> std::optional<std::string> {
            if (!serverRunning)
                return std::nullopt;
            written.push_back({file, std::string(text), std::string(source)});
            return std::string("http://10.0.0.2:8080/") + std::string(PlaylistCapture::fileName(file)) + "?" +
                   std::to_string(written.size());
        };
    }
};

// Found videos of the page under these (absolute) addresses.
FoundVideos listed(const List& addresses) {
    FoundVideos found;
    found.videos = std::vector<FoundVideo>{};
    for (const auto& address : addresses)
        found.videos->push_back(FoundVideo{FoundVideo::Kind::Address, address, kPage, kPage, address});
    return found;
}

FoundVideos frozen(const std::string& playerUrl) {
    FoundVideos found = listed({playerUrl});
    found.playerUrl = playerUrl;
    return found;
}

std::optional<List> addressesOf(const FoundVideos& found) {
    if (!found.videos)
        return std::nullopt;
    List addresses;
    for (const auto& video : *found.videos)
        addresses.push_back(video.address);
    return addresses;
}

PageMessageRouter::Page page(const char* address = kPage) { return {address, address, "Watch"}; }

struct Case {
    const char* what;
    FoundVideos before;
    std::string name;
    ScriptValue body;
    FoundVideos after;
    bool reload = false;
    bool clearSelection = false;
    bool clearRetryFlags = false;
    const char* mainAddress = kPage;
};

void expectFound(const FoundVideos& actual, const FoundVideos& expected, const char* what) {
    EXPECT_EQ(addressesOf(actual), addressesOf(expected)) << what;
    EXPECT_EQ(actual.iframeList, expected.iframeList) << what;
    EXPECT_EQ(actual.playerUrl, expected.playerUrl) << what;
    EXPECT_EQ(actual.videoRefererUrl, expected.videoRefererUrl) << what;
    // Every found video carries the page's referer, or the page it is on.
    for (const auto& video : actual.videos.value_or(std::vector<FoundVideo>{}))
        EXPECT_EQ(video.referer, actual.videoRefererUrl.value_or(kPage)) << what << ": " << video.address;
}

TEST(PageMessageRouterTest, MessagesChangeTheFoundVideosAsTheTableSays) {
    const std::string video = "https://cdn.example.org/movie.mp4";
    FoundVideos referred;
    referred.videoRefererUrl = "https://example.org/";
    FoundVideos frozenReferred = frozen(video);
    frozenReferred.videoRefererUrl = "https://example.org/embed";
    FoundVideos cleared;

    const std::string a = "https://example.org/a.mp4";
    // The scheme in any letter case: the video's address is handed on in
    // lower case.
    FoundVideos capitalised = frozen("http://example.org/v.mp4");
    capitalised.playerUrl = "HTTP://example.org/v.mp4";
    FoundVideos referredInCapitals;
    referredInCapitals.videoRefererUrl = "HTTPS://example.org/";
    const std::vector<Case> cases = {
        {"a video address is taken and freezes the list", listed({a}), "playVideo", ScriptValue::text(video),
         frozen(video), true, true, true},
        {"an empty text does nothing", listed({a}), "playVideo", ScriptValue::text(""), listed({a})},
        {"a capitalised scheme is an address too", {}, "playVideo", ScriptValue::text("HTTP://example.org/v.mp4"),
         capitalised, true, true, true},
        {"a path that begins with http is no address", {}, "playVideo", ScriptValue::text("httpish.mp4"), {}},
        {"banner in any case is dropped", {}, "playVideo", ScriptValue::text("https://example.org/BaNNer/v.mp4"), {}},
        {"a placeholder clip is dropped", {}, "playVideo", ScriptValue::text("https://example.org/blank.mp4"), {}},
        {"an ad-host stream empties the list", frozenReferred, "playVideo",
         ScriptValue::text("https://r1.googlevideo.com/videoplayback?pltype=adhost"), cleared, true},
        {"an array is the wrong type for playVideo", listed({a}), "playVideo", ScriptValue::array({video}),
         listed({a})},
        {"playReferer applies while frozen", frozen(video), "playReferer",
         ScriptValue::text("https://example.org/embed"), frozenReferred},
        {"playReferer needs http", {}, "playReferer", ScriptValue::text("ftp://example.org/"), {}},
        {"videoReferer applies while not frozen", {}, "videoReferer", ScriptValue::text("https://example.org/"),
         referred},
        {"a referer's scheme in any letter case", {}, "videoReferer", ScriptValue::text("HTTPS://example.org/"),
         referredInCapitals},
        {"videoReferer waits while frozen", frozen(video), "videoReferer", ScriptValue::text("https://example.org/"),
         frozen(video)},
        {"the table of contents is taken in order, relative entries too", {}, "didFetchTableOfContents",
         ScriptValue::array({"clip.mp4", std::nullopt, "", "blob:https://example.org/1", "_blank",
                             "https://example.org/video_ads/a.mp4", "//cdn.example.org/b.mp4",
                             "HTTP://cdn.example.org/c.mp4", "http-d.mp4"}),
         listed({"https://example.org/clip.mp4", "https://cdn.example.org/b.mp4", "http://cdn.example.org/c.mp4",
                 "https://example.org/http-d.mp4"}),
         true, true},
        {"the table of contents waits while frozen", frozen(video), "didFetchTableOfContents",
         ScriptValue::array({"clip.mp4"}), frozen(video)},
        {"a list with the same first entry changes nothing", listed({a, "https://example.org/b.mp4"}),
         "didFetchTableOfContents", ScriptValue::array({"a.mp4", "c.mp4"}),
         listed({a, "https://example.org/b.mp4"})},
        {"a list of nothing usable changes nothing", listed({a}), "didFetchTableOfContents",
         ScriptValue::array({"banner.mp4", ""}), listed({a})},
        {"a text is the wrong type for the table of contents", {}, "didFetchTableOfContents",
         ScriptValue::text("a.mp4"), {}},
        {"an unknown name is ignored", {}, "playvideo", ScriptValue::text(video), {}},
        {"on the video site's start page every message empties the list", frozenReferred, "iframes",
         ScriptValue::array({}), cleared, true, false, false, kStart},
        {"and on its search page", listed({a}), "playVideo", ScriptValue::text(video), cleared, true, false, false,
         "https://m.youtube.com/#searching"},
        {"and on its results pages", listed({a}), "videoReferer", ScriptValue::other(), cleared, true, false, false,
         "https://m.youtube.com/results?search_query=x"},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        PageMessageRouter router(recorder.capture());
        FoundVideos found = c.before;
        const auto outcome = router.handle(found, c.name, c.body, page(c.mainAddress));
        expectFound(found, c.after, c.what);
        EXPECT_EQ(outcome.reloadTable, c.reload) << c.what;
        EXPECT_EQ(outcome.clearSelection, c.clearSelection) << c.what;
        EXPECT_EQ(outcome.clearRetryFlags, c.clearRetryFlags) << c.what;
        EXPECT_TRUE(recorder.written.empty()) << c.what;
    }
}

// A found video is made whole where its message is read: its address by the
// one rule (a percent-encoded folder stays encoded), the page, the page's
// referer (later referers reach it too) and its list title.
TEST(PageMessageRouterTest, AFoundVideoIsMadeWholeWhereItsMessageIsRead) {
    Recorder recorder;
    PageMessageRouter router(recorder.capture());
    const std::string episode = "http://10.77.0.1:8080/my%20shows/ep.html";
    const PageMessageRouter::Page at{episode, episode, "Episode"};
    FoundVideos found;
    router.handle(found, "videoReferer", ScriptValue::text(episode), at);
    router.handle(found, "didFetchTableOfContents", ScriptValue::array({"clip%20one.mp4", "/root.mp4"}), at);
    ASSERT_TRUE(found.videos);
    EXPECT_EQ(*found.videos,
              (std::vector<FoundVideo>{
                  {FoundVideo::Kind::Address, "http://10.77.0.1:8080/my%20shows/clip%20one.mp4", episode, episode,
                   "http://10.77.0.1:8080/my%20shows/clip%20one.mp4"},
                  {FoundVideo::Kind::Address, "http://10.77.0.1:8080/root.mp4", episode, episode,
                   "http://10.77.0.1:8080/root.mp4"}}));

    router.handle(found, "videoReferer", ScriptValue::text("http://10.77.0.1:8080/frame.html"), at);
    EXPECT_EQ(found.videos->back().referer, "http://10.77.0.1:8080/frame.html");

    // Found without a referer message (a playlist a player loaded): the page.
    FoundVideos played;
    router.handle(played, "playVideo", ScriptValue::text("http://10.77.0.1:8080/live.m3u8"), at);
    ASSERT_TRUE(played.videos);
    EXPECT_EQ(played.videos->front().referer, episode);

    // On the video site the list title is the page's, and follows it.
    const PageMessageRouter::Page site{"https://m.youtube.com/watch?v=1", "https://m.youtube.com/watch?v=1",
                                       "- YouTube"};
    router.handle(found, "playVideo", ScriptValue::text("https://cdn.example.org/v.mp4"), site);
    EXPECT_EQ(found.videos->front().title, "- YouTube");
    router.retitle(found, "A cat - YouTube");
    EXPECT_EQ(found.videos->front().title, "A cat - YouTube");
    EXPECT_EQ(found.videos->front().address, "https://cdn.example.org/v.mp4");
}

// A player's playlists, as the page scripts post them once the frame
// loaded a master: the master is offered, and its renditions add nothing.
TEST(PageMessageRouterTest, APlayersMasterIsOfferedForItsRenditions) {
    Recorder recorder;
    PageMessageRouter router(recorder.capture());
    const std::string master = "https://cdn.example.org/master.m3u8";
    const std::string audio = "https://cdn.example.org/audio.m3u8";
    const std::string text = "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",URI=\"" + audio +
                             "\"\n#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"a\"\nhttps://cdn.example.org/v.m3u8\n";
    FoundVideos found;
    // Throttled posts may bring a rendition before its master.
    auto outcome = router.handle(found, "playVideo", ScriptValue::array({audio, master, text}), page());
    EXPECT_EQ(addressesOf(found), List{master});
    EXPECT_EQ(found.playerUrl, master);
    EXPECT_TRUE(outcome.reloadTable);
    for (const auto& loaded : {master, audio, std::string("https://cdn.example.org/v.m3u8")}) {
        outcome = router.handle(found, "playVideo", ScriptValue::array({loaded, master, text}), page());
        EXPECT_FALSE(outcome.reloadTable) << loaded;
        EXPECT_EQ(addressesOf(found), List{master}) << loaded;
    }
    // Another stream on the page is a video of its own.
    const std::string other = "https://cdn.example.org/other.m3u8";
    router.handle(found, "playVideo", ScriptValue::array({other, master, text}), page());
    EXPECT_EQ(addressesOf(found), List{other});
    // Malformed bodies change nothing.
    for (const auto& body : {ScriptValue::array({master, master}), ScriptValue::array({std::nullopt, master, text}),
                             ScriptValue::array({"blob:https://cdn.example.org/1", master, text})}) {
        router.handle(found, "playVideo", body, page());
        EXPECT_EQ(addressesOf(found), List{other});
    }
}

// A page cannot point the TV at its own loopback, unspecified or link-local
// addresses, in any spelling; a page there itself may.
TEST(PageMessageRouterTest, AddressesInsideTheTvAreNotOffered) {
    const char* inside[] = {
        "http://127.0.0.1:8080/v.mp4", "http://2130706433/v.mp4",        "http://0x7f.1/v.mp4",
        "http://[::1]/v.mp4",          "http://[::ffff:127.0.0.1]/v.mp4", "http://0/v.mp4",
        "http://169.254.1.2/v.mp4",    "http://[fe80::1]/v.mp4",          "http://LOCALHOST/v.mp4",
        "https://a.localhost./v.mp4",  "http://user@127.0.0.1/v.mp4",     "HTTP://127.0.0.1:8080/v.mp4",
        "hTtPs://LOCALHOST/v.mp4",
        // As the address handed over is read: tabs and line breaks dropped,
        // the host percent-decoded.
        "http://%31%32%37.0.0.1:9999/v.mp4", "http://127.0.0.\t1:9999/v.mp4", "http://local\thost:9999/v.mp4",
        "http://127.0.0.\n1/v.mp4",   "http://0177.0.0.\r1/v.mp4",       "http://%6c%6fcalhost/v.mp4",
        // As a WHATWG parser reads a special scheme: any slashes or
        // backslashes, the host's characters mapped.
        "http:/127.0.0.1:9999/x.ts",  "http:127.0.0.1:9999/x.ts",        "https:\\\\127.0.0.1/v.mp4",
        "http:\\/127.0.0.1/v.mp4",    "http:////127.0.0.1/v.mp4",         "http:/[::1]/v.mp4",
        "http://\xef\xbc\x91\xef\xbc\x92\xef\xbc\x97.0.0.1:9999/x.ts", "http://127\xe3\x80\x82" "0.0.1/v.mp4",
        "http://%EF%BC%91%EF%BC%92%EF%BC%97.0.0.1/v.mp4", "http://\xef\xbd\x8c\xef\xbd\x8f\xef\xbd\x83" "alhost/v.mp4",
        "http://127.0.0.1\xc2\xad/v.mp4", "http://0x7f000001./v.mp4",      "http://127.0x0.0/v.mp4",
        // Hosts no reading places: a backslash that ends the authority for
        // some readers only, characters other mappings turn into digits.
        "http://127.0.0.1\\@example.org/v.mp4", "http://\xc2\xb9\xc2\xb2\xe2\x81\xb7.0.0.1/v.mp4",
        "http://\xe2\x91\xa0\xe2\x91\xa1\xe2\x91\xa6.0.0.1/v.mp4", "http://127.0.0.1 /v.mp4", "http://%zz/v.mp4",
    };
    for (const char* address : inside) {
        Recorder recorder;
        PageMessageRouter router(recorder.capture());
        FoundVideos found;
        router.handle(found, "playVideo", ScriptValue::text(address), page());
        EXPECT_FALSE(found.videos) << address;
        router.handle(found, "didFetchTableOfContents", ScriptValue::array({address, "ok.mp4"}), page());
        EXPECT_EQ(addressesOf(found), List{"https://example.org/ok.mp4"}) << address;
        router.handle(found, "playVideo", ScriptValue::array({address, address, "#EXTM3U\n"}), page());
        EXPECT_FALSE(found.playerUrl) << address;

        FoundVideos local;
        router.handle(local, "playVideo", ScriptValue::text(address), page("http://127.0.0.1:9000/page.html"));
        EXPECT_EQ(local.playerUrl, address);
    }
    // LAN hosts and names in other scripts stay allowed.
    for (const char* address : {"http://10.77.0.1:8080/v.mp4", "http://b\xc3\xbc" "cher.example/v.mp4",
                                "http://\xef\xbd\x85xample.org/v.mp4", "http://127.0.0.1.example/v.mp4"}) {
        Recorder recorder;
        PageMessageRouter router(recorder.capture());
        FoundVideos found;
        router.handle(found, "playVideo", ScriptValue::text(address), page());
        EXPECT_EQ(found.playerUrl, address);
    }
}

// The page scripts post a playlist with the frame and player it came from,
// as [playlist, source]; a page's own post names none.
TEST(PageMessageRouterTest, PlaylistsArePostedAsTextOrDataAndCaptured) {
    const auto named = [](std::string playlist, std::string source) {
        return ScriptValue::array({std::move(playlist), std::move(source)});
    };
    struct PlaylistCase {
        const char* what;
        ScriptValue body;
        // none: nothing captured and nothing changed.
        std::optional<Written> written;
    };
    const std::vector<PlaylistCase> cases = {
        {"a text playlist", ScriptValue::text("#EXTM3U\n#EXTINF:1,\nhttp://h/a.ts\n"),
         Written{PlaylistCapture::File::Blob, "#EXTM3U\n#EXTINF:1,\nhttp://h/a.ts\n"}},
        {"a data playlist", ScriptValue::text(std::string(kData) + kPlaylistA),
         Written{PlaylistCapture::File::Data, "#EXTM3U\n"}},
        {"every copy of the prefix is removed", ScriptValue::text(std::string(kData) + "I0VYVE0z" + kData + "VQo="),
         Written{PlaylistCapture::File::Data, "#EXTM3U\n"}},
        {"a line break fails the decoding", ScriptValue::text(std::string(kData) + "I0VYVE0z\nVQo="), std::nullopt},
        {"an empty decoding", ScriptValue::text(kData), std::nullopt},
        {"bytes that are not UTF-8", ScriptValue::text(std::string(kData) + "I0VYVP/+"), std::nullopt},
        {"the prefix in capitals is another text",
         ScriptValue::text("DATA:application/vnd.apple.mpegurl;base64,I0VYVE0zVQo="), std::nullopt},
        {"a text that is neither", ScriptValue::text("#EXTINF:1,\n"), std::nullopt},
        {"a text playlist and its source", named("#EXTM3U\nb\n", "4f1e:2"),
         Written{PlaylistCapture::File::Blob, "#EXTM3U\nb\n", "4f1e:2"}},
        {"a data playlist and its source", named(std::string(kData) + kPlaylistB, "4f1e:0"),
         Written{PlaylistCapture::File::Data, "#EXTM3U\nb\n", "4f1e:0"}},
        {"an empty source", named("#EXTM3U\nb\n", ""), std::nullopt},
        {"an address is no capture", named("https://example.org/a.m3u8", "4f1e:2"), std::nullopt},
        {"a source that is no text", ScriptValue::array({"#EXTM3U\nb\n", std::nullopt}), std::nullopt},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        PageMessageRouter router(recorder.capture());
        FoundVideos found = listed({"https://example.org/old.mp4"});
        const auto outcome = router.handle(found, "playVideo", c.body, page());
        if (!c.written) {
            EXPECT_TRUE(recorder.written.empty()) << c.what;
            expectFound(found, listed({"https://example.org/old.mp4"}), c.what);
            EXPECT_FALSE(outcome.reloadTable) << c.what;
            continue;
        }
        ASSERT_EQ(recorder.written.size(), 1u) << c.what;
        EXPECT_EQ(recorder.written[0].file, c.written->file) << c.what;
        EXPECT_EQ(recorder.written[0].text, c.written->text) << c.what;
        EXPECT_EQ(recorder.written[0].source, c.written->source) << c.what;
        const std::string address =
            std::string("http://10.0.0.2:8080/") + std::string(PlaylistCapture::fileName(c.written->file)) + "?1";
        expectFound(found, frozen(address), c.what);
        EXPECT_EQ(found.videos->front().kind, c.written->file == PlaylistCapture::File::Blob
                                                     ? FoundVideo::Kind::TextPlaylist
                                                     : FoundVideo::Kind::DataPlaylist)
            << c.what;
        EXPECT_TRUE(outcome.reloadTable && outcome.clearSelection && outcome.clearRetryFlags) << c.what;
    }
}

// A referer becomes header lines of every relay and request: text with a
// control character in it is refused where it is taken, so no line of the
// page's own reaches an origin.
TEST(PageMessageRouterTest, ARefererWithAControlCharacterIsRefused) {
    const std::string page = "http://page.example/p.html";
    for (const std::string& referer : {page + "\r\nX-Injected: 1", page + "\nX-Injected: 1", page + "\r",
                                       page + "\tx", page + std::string(1, '\0') + "x", page + "\x7f",
                                       page + "\x1b"}) {
        for (const char* name : {"playReferer", "videoReferer"}) {
            Recorder recorder;
            PageMessageRouter router(recorder.capture());
            FoundVideos found = listed({"https://example.org/a.mp4"});
            router.handle(found, name, ScriptValue::text(referer), PageMessageRouter::Page{kPage, kPage, "Watch"});
            expectFound(found, listed({"https://example.org/a.mp4"}), name);
        }
    }
    // Text beyond ASCII is no control character.
    Recorder recorder;
    PageMessageRouter router(recorder.capture());
    FoundVideos found;
    router.handle(found, "playReferer", ScriptValue::text(page + "?t=\xc3\xa9"), PageMessageRouter::Page{kPage, kPage, ""});
    EXPECT_EQ(found.videoRefererUrl, page + "?t=\xc3\xa9");
}

// A playlist the page built is fetched by the TV line by line: one that
// names the TV's loopback, unspecified or link-local addresses (in a line
// or in a tag's URI) is not offered; relative lines and LAN hosts are, and
// a page that is itself there may name them.
TEST(PageMessageRouterTest, APlaylistNamingAddressesInsideTheTvIsNotOffered) {
    const auto playlist = [](const std::string& line) {
        return "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4.0,\nseg0.ts\n" + line + "\n#EXT-X-ENDLIST\n";
    };
    const auto base64 = [](const std::string& bytes) {
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        std::size_t i = 0;
        for (; i + 2 < bytes.size(); i += 3) {
            const unsigned group = static_cast<unsigned char>(bytes[i]) << 16 |
                                   static_cast<unsigned char>(bytes[i + 1]) << 8 |
                                   static_cast<unsigned char>(bytes[i + 2]);
            for (int shift : {18, 12, 6, 0})
                out += alphabet[group >> shift & 63];
        }
        const std::size_t rest = bytes.size() - i;
        if (rest > 0) {
            unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
            if (rest == 2)
                group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
            out += alphabet[group >> 18 & 63];
            out += alphabet[group >> 12 & 63];
            out += rest == 2 ? alphabet[group >> 6 & 63] : '=';
            out += '=';
        }
        return out;
    };
    const std::vector<std::pair<std::string, bool>> lines = {
        {"#EXTINF:4.0,\nhttp://127.0.0.1:9999/seg1.ts", false},
        {"#EXTINF:4.0,\nHTTPS://[::1]/seg1.ts", false},
        {"#EXTINF:4.0,\n  http://0x7f.1/seg1.ts\r", false},
        {"#EXTINF:4.0,\nhttp://169.254.169.254/latest/meta-data", false},
        {"#EXTINF:4.0,\n//localhost:9999/seg1.ts", false},
        {"#EXTINF:4.0,\nhttp://0/seg1.ts", false},
        {"#EXT-X-KEY:METHOD=AES-128,URI=\"http://127.0.0.1:9999/key\"", false},
        {"#EXT-X-MAP:URI=\"http://[fe80::1]/init.mp4\"", false},
        // Led by what players drop around a line.
        {"#EXTINF:4.0,\n\vhttp://127.0.0.1:9999/seg1.ts", false},
        {"#EXTINF:4.0,\n\fhttp://127.0.0.1:9999/seg1.ts", false},
        {"#EXTINF:4.0,\n\xc2\xa0http://127.0.0.1:9999/seg1.ts", false},
        {"#EXTINF:4.0,\n\xe3\x80\x80http://127.0.0.1:9999/seg1.ts\xef\xbb\xbf", false},
        {"#EXTINF:4.0,\n\x1fhttp://127.0.0.1:9999/seg1.ts\x7f", false},
        {"#EXTINF:4.0,\nht\ttp://127.0.0.1:9999/seg1.ts", false},
        // Read as a WHATWG parser reads the line.
        {"#EXTINF:4.0,\nhttp:/127.0.0.1:9999/x.ts", false},
        {"#EXTINF:4.0,\nhttp://\xef\xbc\x91\xef\xbc\x92\xef\xbc\x97.0.0.1:9999/x.ts", false},
        {"#EXTINF:4.0,\n\\\\127.0.0.1:9999/seg1.ts", false},
        {"#EXTINF:4.0,\n/\\127.0.0.1:9999/seg1.ts", false},
        {"#EXTINF:4.0,\nhttp://10.77.0.1:8080/seg0.ts\n#EXTINF:4.0,\nhttp://10.77.0.1:8080\\@127.0.0.1/s.ts", false},
        {"#EXTINF:4.0,\nfile:///data/seg1.ts", false},
        {"#EXT-X-KEY:METHOD=AES-128,uri = http://127.0.0.1:9999/key", false},
        {"#EXT-X-KEY:METHOD=AES-128,URI=\" http://127.0.0.1:9999/key\"", false},
        // Lines the walk cannot place: another control character, or a
        // Unicode line separator, inside a line.
        {"#EXTINF:4.0,\nseg1.ts\vhttp://127.0.0.1:9999/x.ts", false},
        {"#EXTINF:4.0,\nseg1.ts\xe2\x80\xa8http://127.0.0.1:9999/x.ts", false},
        {"#EXTINF:4.0,\nseg1.ts\xc2\x85http://127.0.0.1:9999/x.ts", false},
        {"#EXTINF:4.0,\nhttp://10.77.0.1:8080/seg1.ts", true},
        {"#EXTINF:4.0,\nseg1.ts?from=http://127.0.0.1/", true},
        {"#EXT-X-KEY:METHOD=AES-128,URI=\"keys/k.bin\"", true},
        {"#EXTINF:4.0,Caf\xc3\xa9\xc2\xa0live\nhttp://b\xc3\xbc" "cher.example/seg1.ts", true},
        {"#EXTINF:4.0,\n\thttp://10.77.0.1:8080/seg1.ts\t", true},
    };
    // Every line ends in LF, CR alone or CRLF.
    const auto withLineEnds = [](const std::string& text, std::string_view end) {
        std::string out;
        for (char c : text)
            out += c == '\n' ? std::string(end) : std::string(1, c);
        return out;
    };
    for (const auto& [row, offered] : lines) {
        for (std::string_view end : {"\n", "\r", "\r\n"}) {
            const std::string line = withLineEnds(row, end);
            const std::string text = withLineEnds(playlist(row), end);
            const std::string data = std::string(kData) + base64(text);
            for (const std::string& body : {text, data}) {
                Recorder recorder;
                PageMessageRouter router(recorder.capture());
                FoundVideos found;
                router.handle(found, "playVideo", ScriptValue::text(body), page());
                EXPECT_EQ(found.videos.has_value(), offered) << line << (body == data ? " (data)" : "");
                EXPECT_EQ(recorder.written.size(), offered ? 1u : 0u) << line;
                FoundVideos listedData;
                router.handle(listedData, "didFetchTableOfContents", ScriptValue::array({data}), page());
                EXPECT_EQ(listedData.videos.has_value(), offered) << line << " (listed)";
            }
            // A page on the TV's loopback itself may.
            Recorder recorder;
            PageMessageRouter router(recorder.capture());
            FoundVideos found;
            router.handle(found, "playVideo", ScriptValue::text(text), page("http://127.0.0.1:9000/page.html"));
            EXPECT_TRUE(found.videos) << line << " (a page there)";
        }
    }
}

TEST(PageMessageRouterTest, TwoDataPlaylistsInOneListBothLeadToTheLaterFile) {
    Recorder recorder;
    PageMessageRouter router(recorder.capture());
    FoundVideos found;
    router.handle(found, "didFetchTableOfContents",
                  ScriptValue::array({std::string(kData) + kPlaylistA, std::string(kData) + kPlaylistB}), page());
    ASSERT_EQ(recorder.written.size(), 2u);
    EXPECT_EQ(recorder.written[1].text, "#EXTM3U\nb\n");
    EXPECT_EQ(addressesOf(found), (List{"http://10.0.0.2:8080/data.m3u8?1", "http://10.0.0.2:8080/data.m3u8?2"}));
}

TEST(PageMessageRouterTest, WhileTheServerIsStoppedACaptureChangesNothing) {
    Recorder recorder;
    recorder.serverRunning = false;
    PageMessageRouter router(recorder.capture());
    FoundVideos found = listed({"https://example.org/a.mp4"});
    const auto outcome = router.handle(found, "playVideo", ScriptValue::text("#EXTM3U\n"), page());
    expectFound(found, listed({"https://example.org/a.mp4"}), "server stopped");
    EXPECT_FALSE(outcome.reloadTable);
}

TEST(PageMessageRouterTest, PlaylistsOverTheCapAreIgnored) {
    PageMessageLimits limits;
    limits.maxPlaylistBytes = 8;
    Recorder recorder;
    PageMessageRouter router(recorder.capture(), PageMessageRouter::Hosts::product(), AddressFilter(), limits);
    FoundVideos found;
    // Eight bytes pass; nine do not, as text or decoded.
    router.handle(found, "playVideo", ScriptValue::text("#EXTM3U\n"), page());
    router.handle(found, "playVideo", ScriptValue::text("#EXTM3U\nx"), page());
    router.handle(found, "playVideo", ScriptValue::text(std::string(kData) + "I0VYVE0zVQp4"), page());
    ASSERT_EQ(recorder.written.size(), 1u);
    EXPECT_EQ(recorder.written[0].text, "#EXTM3U\n");
}

TEST(PageMessageRouterTest, FrameAddressesAreKeptByTheirPlayerPaths) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://a.example/embed/1", true},
        {"https://a.example/video/1", true},
        {"https://a.example/videoembed/1", true},
        {"https://a.example/stream/1", true},
        {"https://a.example/player/1", true},
        {"https://a.example/watch/1", true},
        {"https://a.example/services/viewer?1", true},
        {"https://player.vimeo.com/1", true},
        {"https://a.example/player.php?id=1", true},
        {"https://a.example/film.php?idFilm=1", true},
        {"https://a.example/film.php?idFilm=1&download", false},
        {"https://disqus.com/watch/1", false},
        {"https://a.example/EMBED/1", false},
        {"https://a.example/page.html", false},
    };
    for (const auto& [address, kept] : cases) {
        Recorder recorder;
        PageMessageRouter router(recorder.capture());
        FoundVideos found;
        const auto outcome = router.handle(found, "iframes", ScriptValue::array({address}), page());
        EXPECT_TRUE(outcome.framesChanged) << address;
        EXPECT_EQ(found.iframeList.has_value(), kept) << address;
    }
}

TEST(PageMessageRouterTest, TheFrameListIsReplacedAndSurvivesAPageLoad) {
    Recorder recorder;
    PageMessageRouter router(recorder.capture());
    FoundVideos found;
    router.handle(found, "iframes",
                  ScriptValue::array({"https://a.example/embed/1", std::nullopt, "", "https://a.example/x"}), page());
    EXPECT_EQ(found.iframeList, (List{"https://a.example/embed/1"}));
    found.pageLoadStarted();
    EXPECT_EQ(found.iframeList, (List{"https://a.example/embed/1"}));
    router.handle(found, "iframes", ScriptValue::array({}), page());
    EXPECT_FALSE(found.iframeList);
}

TEST(PageMessageRouterTest, AnAdToastNamesTheFrameOfItsToken) {
    Recorder recorder;
    PageMessageRouter router(recorder.capture());
    FoundVideos found;
    EXPECT_EQ(router.handle(found, "showAdtoast", ScriptValue::other({{"frame", "f00d"}}), page()).adToastFrame,
              "f00d");
    EXPECT_EQ(router.handle(found, "showAdtoast", ScriptValue::text("x"), page()).adToastFrame, "");
    EXPECT_FALSE(router.handle(found, "playVideo", ScriptValue::other({{"frame", "f00d"}}), page()).adToastFrame);
}

} // namespace
