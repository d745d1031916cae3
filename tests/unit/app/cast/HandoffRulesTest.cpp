// The hand-off's pure rules as tables: metadata, addresses, the format and
// proxy decisions, the master playlist.

#include "app/cast/CastMetadata.h"
#include "app/cast/FormatDecision.h"
#include "app/cast/HlsMasterPlaylist.h"
#include "app/cast/VideoAddress.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>

namespace {

using orbelle::app::CastMetadata;
using orbelle::app::FormatDecision;
using orbelle::app::HlsMasterPlaylist;
using orbelle::app::HlsVariant;
using orbelle::app::VideoAddress;
using Path = FormatDecision::Path;

TEST(CastMetadata, HasExactlyTitleDescriptionAndNoreplay) {
    const auto text = CastMetadata::forVideo("http://10.77.0.1:8080/dir/page.html?q=1", "Embedded Video");
    const auto object = nlohmann::json::parse(text);
    EXPECT_EQ(object, (nlohmann::json{{"title", "http://10.77.0.1"}, {"description", "Embedded Video"}, {"noreplay", true}}));
    EXPECT_EQ(text.find(": "), std::string::npos); // compact
    EXPECT_EQ(text.find(", "), std::string::npos);
    EXPECT_EQ(CastMetadata::pageTitle("https://user@[::1]:9/x"), "https://[::1]");
}

TEST(CastMetadata, ReadsTheTitleOnlyOfAnObject) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"({"title":"Orbelle"})", "Orbelle"},
        {R"({"title":""})", ""},
        {R"({"title":7})", std::nullopt},
        {R"(["title"])", std::nullopt},
        {"", std::nullopt},
        {"{", std::nullopt},
    };
    for (const auto& [text, title] : cases)
        EXPECT_EQ(CastMetadata::titleOf(text), title) << text;
}

// The one rule a found video's address is made by, for the row, the share
// popover and the TV alike.
TEST(VideoAddress, ResolvesAgainstThePageAndTheField) {
    struct Case {
        const char* found;
        const char* page;
        const char* field;
        const char* cast;
    };
    const Case cases[] = {
        {"clips/a.mp4", "http://10.77.0.1:8080/dir/page.html", "http://10.77.0.1:8080/dir/page.html",
         "http://10.77.0.1:8080/dir/clips/a.mp4"},
        {"a.mp4", "http://h/dir/", "http://h/dir/", "http://h/dir/a.mp4"},
        {"a.mp4", "http://h/dir/sub", "http://h/dir/sub/", "http://h/dir/sub/a.mp4"},
        {"a.mp4", "http://h/dir/sub", "http://h/dir/sub", "http://h/dir/a.mp4"},
        // Every occurrence of the last component goes.
        {"a.mp4", "http://h/v/x/v", "http://h/v/x/v", "http://h//x/a.mp4"},
        {"v.mp4", "https://example.org/a/a", "", "https://example.org//v.mp4"},
        {"a.mp4", "http://h", "http://h", "http://h/a.mp4"},
        {"a.mp4", "http://h/", "http://h/", "http://h/a.mp4"},
        {"/media/a.mp4", "https://h:444/dir/p.html", "", "https://h:444/media/a.mp4"},
        {"//cdn.example/a.mp4", "https://h/dir/p.html", "", "https://cdn.example/a.mp4"},
        {"https://other/a.mp4", "http://h/dir/p.html", "", "https://other/a.mp4"},
        // The scheme in any letter case, handed on in lower case; a name
        // that only begins with its letters is a path.
        {"HTTP://out.test:8080/o2/pl.m3u8", "http://10.77.0.60:8080/v/master.m3u8", "",
         "http://out.test:8080/o2/pl.m3u8"},
        {"Https://other/A.mp4", "http://h/dir/p.html", "", "https://other/A.mp4"},
        {"hTTp://other/a.mp4", "", "", "http://other/a.mp4"},
        {"httpish.mp4", "http://h/dir/p.html", "", "http://h/dir/httpish.mp4"},
        {"https-low/a.mp4", "http://h/dir/p.html", "", "http://h/dir/https-low/a.mp4"},
        {"a.mp4", "", "", "a.mp4"},
        // The page's path as written: a percent-encoded folder stays encoded
        // (decoded, it would name another folder, or no URL at all).
        {"v.mp4", "https://example.org/my%20dir/page.html?x=1", "", "https://example.org/my%20dir/v.mp4"},
        {"v.mp4", "https://example.org/a%2Fb/page.html", "", "https://example.org/a%2Fb/v.mp4"},
        {"v%20x.mp4", "https://user@example.org:8443/d/p.html#top", "", "https://example.org:8443/d/v%20x.mp4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoAddress::resolve(c.found, c.page, c.field), c.cast) << c.found << " on " << c.page;
}

TEST(VideoAddress, AFoundVideoLosesItsTabsAndLineBreaksAndAnAddressMustBeAUrl) {
    EXPECT_EQ(VideoAddress::absolute("http://h/a\t.mp4\t", "", ""), "http://h/a.mp4");
    EXPECT_EQ(VideoAddress::absolute("clips/\ta.mp4", "http://h/d/p.html", ""), "http://h/d/clips/a.mp4");
    EXPECT_EQ(VideoAddress::absolute("http://h/\na\r.mp4", "", ""), "http://h/a.mp4");
    EXPECT_TRUE(VideoAddress::isUrl("http://h/a.mp4"));
    EXPECT_FALSE(VideoAddress::isUrl("a.mp4"));
    EXPECT_FALSE(VideoAddress::isUrl("http://h/a b.mp4"));
    EXPECT_FALSE(VideoAddress::isUrl("https://example.org/my dir/v.mp4"));
}

TEST(VideoAddress, FindsTheVideoSitesManifest) {
    orbelle::app::product::VideoHosts hosts;
    hosts.manifestPrefix = "https://manifest.example/hls";
    hosts.mediaHostSuffix = "media.example";
    EXPECT_TRUE(VideoAddress::isVideoSiteMp4("https://r1.media.example/videoplayback?x=1", hosts));
    EXPECT_FALSE(VideoAddress::isVideoSiteMp4("https://r1.media.example/index.m3u8", hosts));
    EXPECT_FALSE(VideoAddress::isVideoSiteMp4("https://media.example.org/a", hosts));

    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"(x "https://manifest.example/hls/id/1/file/index.m3u8?x","next.m3u8")",
         "https://manifest.example/hls/id/1/file/index.m3u8"},
        {"https://manifest.example/hls/no-playlist\nindex.m3u8", std::nullopt},
        {"<html>nothing</html>", std::nullopt},
    };
    for (const auto& [page, manifest] : cases)
        EXPECT_EQ(VideoAddress::manifestIn(page, hosts), manifest) << page;
}

TEST(FormatDecision, ByTheAddressesWords) {
    const std::pair<const char*, Path> cases[] = {
        {"http://h/a.mp4", Path::Direct},
        {"http://h/a.mp4/index.m3u8", Path::Hls},
        {"http://h/v.ism/Manifest", Path::Direct},
        {"http://h/v.ism/Manifest(format=m3u8)", Path::Hls},
        {"http://h/master.txt", Path::Hls},
        {"http://h/hls/1", Path::Hls},
        {"http://h/playlist", Path::Hls},
        {"http://h/manifest", Path::Hls},
        {"http://h/MASTER", Path::Probe},
        {"http://h/video?id=3", Path::Probe},
    };
    for (const auto& [address, path] : cases)
        EXPECT_EQ(FormatDecision::byAddress(address), path) << address;
}

TEST(FormatDecision, ProxyForListedHostsAndThePlayerSite) {
    orbelle::app::product::VideoHosts hosts;
    hosts.proxySuffixes = {"cdn.example"};
    hosts.proxyHostPart = ".globalcdn";
    hosts.playerSiteSuffix = "player.example";
    struct Case {
        const char* host;
        const char* referer;
        bool proxy;
    };
    const Case cases[] = {
        {"a.cdn.example", "", true},
        {"a.CDN.example", "", false},
        {"x.globalcdn.net", "", true},
        {"h.example", "https://embed.player.example/v/1", true},
        {"h.example", "https://h.example/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDecision::needsProxy(c.host, c.referer, hosts), c.proxy) << c.host << " " << c.referer;
}

TEST(FormatDecision, OnlyTheOneMimeTypeIsAPlaylist) {
    EXPECT_TRUE(FormatDecision::isPlaylistType("application/x-mpegURL"));
    EXPECT_TRUE(FormatDecision::isPlaylistType("application/x-mpegurl; charset=utf-8"));
    EXPECT_FALSE(FormatDecision::isPlaylistType("application/vnd.apple.mpegurl"));
    EXPECT_FALSE(FormatDecision::isPlaylistType(""));
}

// Where hosts lie for the master reader: names by the table, any other
// name outside (a documentation address); this machine and the TVs at the
// addresses given.
HlsMasterPlaylist::Placement placement(std::map<std::string, std::vector<std::string>> names = {},
                                       std::vector<std::string> tvs = {}, std::vector<std::string> own = {}) {
    using orbelle::streaming::AddressPolicy;
    auto policy = std::make_shared<AddressPolicy>(std::move(own), std::vector<AddressPolicy::Exception>{}, std::move(tvs));
    return [policy, names = std::move(names)](const std::string& url) {
        return policy->place(url, [&](const std::string& name) {
            const auto found = names.find(name);
            return found == names.end() ? std::vector<std::string>{"203.0.113.7"} : found->second;
        });
    };
}

std::vector<std::pair<std::string, std::string>> described(const std::vector<HlsVariant>& variants) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& v : variants)
        out.emplace_back(v.description(), v.url);
    return out;
}

TEST(HlsMasterPlaylist, ListsVariantsByBandwidth) {
    using List = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        std::string text;
        List expected;
    };
    const std::string base = "http://h/v/master.m3u8?token=1";
    const Case cases[] = {
        {"resolution and bandwidth",
         "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720\n720.m3u8\n",
         {{"1280x720 (2.00 Mbps)", "http://h/v/720.m3u8"}}},
        {"numeric order, no resolution",
         "#EXT-X-STREAM-INF:BANDWIDTH=900000\nlow/a.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=10000000\nhttps://o/b.m3u8\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=128000\n/abs.m3u8",
         {{"0.13 Mbps", "http://h/abs.m3u8"}, {"0.90 Mbps", "http://h/v/low/a.m3u8"}, {"10.00 Mbps", "https://o/b.m3u8"}}},
        {"the last duplicate stays",
         "#EXT-X-STREAM-INF:BANDWIDTH=1000000,RESOLUTION=640x360\nfirst.m3u8\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=1000000,RESOLUTION=640x360\nsecond.m3u8\n",
         {{"640x360 (1.00 Mbps)", "http://h/v/second.m3u8"}}},
        {"average bandwidth is an attribute of its own",
         "#EXT-X-STREAM-INF:BANDWIDTH=3000000,AVERAGE-BANDWIDTH=2500000\na.m3u8\n",
         {{"3.00 Mbps", "http://h/v/a.m3u8"}}},
        {"a lone CR in CRLF text ends a line too",
         "  #EXT-X-STREAM-INF:BANDWIDTH=1500000\t\r\nx\ry.m3u8\r\n",
         {{"1.50 Mbps", "http://h/v/x"}}},
        {"lines ended by CR alone", "#EXTM3U\r#EXT-X-STREAM-INF:BANDWIDTH=1000000\ra.m3u8\r",
         {{"1.00 Mbps", "http://h/v/a.m3u8"}}},
        {"CRLF lines with one lone CR before a URI",
         "#EXTM3U\r\n#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720\r720.m3u8\r\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\r\n360.m3u8\r\n",
         {{"640x360 (0.80 Mbps)", "http://h/v/360.m3u8"}, {"1280x720 (2.00 Mbps)", "http://h/v/720.m3u8"}}},
        {"blank lines, tags and comments before the URI are passed",
         "#EXT-X-STREAM-INF:BANDWIDTH=1000000\n\n  \n# note\n #EXT-X-FOO:1\na.m3u8\n",
         {{"1.00 Mbps", "http://h/v/a.m3u8"}}},
        {"a stream-info line at the end makes none", "#EXT-X-STREAM-INF:BANDWIDTH=1", {}},
        {"nor one followed by tags only", "#EXT-X-STREAM-INF:BANDWIDTH=1\n#EXT-X-ENDLIST\n", {}},
        {"no stream info", "#EXTM3U\n#EXT-X-TARGETDURATION:BANDWIDTH=5\nseg.ts\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(described(HlsMasterPlaylist::variants(c.text, base, placement())), c.expected);
    }
}

// A variant naming a host that may be inside the computer or the TV, in
// any spelling a player reads, or one it may split elsewhere, is offered
// without an address (its button casts the master); a master inside may
// name that place, as a page there may.
TEST(HlsMasterPlaylist, GivesNoAddressNamingAHostInside) {
    const std::string site = "http://site.example/m/master.m3u8";
    const std::pair<std::string, std::string> inside[] = {
        {"http://127.0.0.1:9999/v.m3u8", site},
        {"  http://127.0.0.1:9999/v.m3u8", site},
        {"http://localhost:9999/v.m3u8", site},
        {"HTTP://LOCALHOST.:9999/v.m3u8", site},
        {"http://tv.localhost/v.m3u8", site},
        {"//127.0.0.1:9999/v.m3u8", site},
        {"\\\\127.0.0.1:9999\\v.m3u8", site},
        {"http:\\\\127.0.0.1:9999/v.m3u8", site},
        {"http://2130706433:9999/v.m3u8", site},
        {"http://0x7f.1:9999/v.m3u8", site},
        {"http://%31%32%37.0.0.1:9999/v.m3u8", site},
        {"http://0:9999/v.m3u8", site},
        {"http://169.254.169.254/v.m3u8", site},
        {"http://[::1]:9999/v.m3u8", site},
        {"http://[::ffff:7f00:1]:9999/v.m3u8", site},
        {"http://1\t27.0.0.1:9999/v.m3u8", site},
        // A host that cannot be placed, and a break players split at.
        {"http://\xe2\x91\xa0\xe2\x91\xa1\xe2\x91\xa6.0.0.1/v.m3u8", site},
        {"v.m3u8\x0bhttp://127.0.0.1:9999/v.m3u8", site},
        {"v.m3u8\x0bhttp://127.0.0.1:9999/v.m3u8", "http://127.0.0.1:9999/m/master.m3u8"},
    };
    for (const auto& [line, master] : inside) {
        SCOPED_TRACE(line);
        const auto variants =
            HlsMasterPlaylist::variants("#EXT-X-STREAM-INF:BANDWIDTH=1000000\n" + line + "\n", master, placement());
        ASSERT_EQ(variants.size(), 1u);
        EXPECT_EQ(variants[0].url, "");
    }
    struct Kept {
        std::string line;
        std::string master;
        std::string url;
    };
    const Kept kept[] = {
        {"http://127.0.0.1.example/v.m3u8", site, "http://127.0.0.1.example/v.m3u8"},
        {"http://10.0.0.5:9999/v.m3u8", site, "http://10.0.0.5:9999/v.m3u8"},
        {"v.m3u8", site, "http://site.example/m/v.m3u8"},
        {"v.m3u8", "http://127.0.0.1:9999/m/master.m3u8", "http://127.0.0.1:9999/m/v.m3u8"},
        {"http://localhost:8000/v.m3u8", "http://localhost:9999/m/master.m3u8", "http://localhost:8000/v.m3u8"},
    };
    for (const auto& [line, master, url] : kept) {
        const auto variants =
            HlsMasterPlaylist::variants("#EXT-X-STREAM-INF:BANDWIDTH=1000000\n" + line + "\n", master, placement());
        ASSERT_EQ(variants.size(), 1u) << line;
        EXPECT_EQ(variants[0].url, url) << line;
    }
}

// The quality button says what each stream-info attribute says by its own
// name: not another attribute whose name ends in it, nor text inside a
// quoted value, whatever the order.
TEST(HlsMasterPlaylist, ReadsEachAttributeByItsOwnName) {
    struct Case {
        const char* attributes;
        const char* button;
    };
    const Case cases[] = {
        {"BANDWIDTH=400000,AVERAGE-BANDWIDTH=380000", "0.40 Mbps"},
        {"AVERAGE-BANDWIDTH=380000,BANDWIDTH=400000", "0.40 Mbps"},
        {"BANDWIDTH=400000,AVERAGE-BANDWIDTH=380000,RESOLUTION=426x240", "426x240 (0.40 Mbps)"},
        {"CODECS=\"avc1.4d401f,mp4a.40.2\",BANDWIDTH=400000,RESOLUTION=426x240", "426x240 (0.40 Mbps)"},
        {"BANDWIDTH=400000,CODECS=\"avc1,BANDWIDTH=900000,RESOLUTION=1920x1080\"", "0.40 Mbps"},
        {"BANDWIDTH=400000,RESOLUTION=426x240,VIDEO=\"RESOLUTION=1920x1080\"", "426x240 (0.40 Mbps)"},
        {"BANDWIDTH=400000,X-RESOLUTION=1920x1080", "0.40 Mbps"},
        {"BANDWIDTH=400000,NAME=\"a, RESOLUTION=1x1\",RESOLUTION=426x240", "426x240 (0.40 Mbps)"},
        {"BANDWIDTH=400000, RESOLUTION=426x240", "426x240 (0.40 Mbps)"},
        {"BANDWIDTH=400000,RESOLUTION=426x240,BANDWIDTH=500000", "426x240 (0.50 Mbps)"},
        {"PROGRAM-ID=1,BANDWIDTH=400000,FRAME-RATE=29.970,CLOSED-CAPTIONS=NONE", "0.40 Mbps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        const auto variants = HlsMasterPlaylist::variants(
            std::string("#EXTM3U\n#EXT-X-STREAM-INF:") + c.attributes + "\nv.m3u8\n", "http://h/master.m3u8",
            placement());
        ASSERT_EQ(variants.size(), 1u);
        EXPECT_EQ(variants[0].description(), c.button);
        EXPECT_EQ(variants[0].url, "http://h/v.m3u8");
    }
}

// A variant's host is judged as this computer resolves it too, against
// loopback, this machine and the TVs alike: a name any of whose addresses
// lies there, a name that does not resolve, and a TV's or this machine's
// own address written out get no address.
TEST(HlsMasterPlaylist, GivesNoAddressNamingAHostThatResolvesInside) {
    const auto place = placement({{"tvname.test", {"192.168.1.30"}},
                                  {"loopname.test", {"127.0.0.1"}},
                                  {"self.test", {"192.168.1.20"}},
                                  {"linkname.test", {"fe80::1"}},
                                  {"both.test", {"93.184.216.34", "127.0.0.1"}},
                                  {"nowhere.test", {}},
                                  {"cdn.test", {"93.184.216.34"}}},
                                 {"192.168.1.30"}, {"192.168.1.20"});
    const std::string site = "http://site.test/m/master.m3u8";
    struct Case {
        std::string line;
        std::string master;
        std::string url;
    };
    const Case cases[] = {
        {"http://tvname.test:9997/v.m3u8", site, ""},
        {"http://TVNAME.test.:9997/v.m3u8", site, ""},
        {"http://loopname.test:9999/v.m3u8", site, ""},
        {"//loopname.test:9999/v.m3u8", site, ""},
        {"http://self.test/v.m3u8", site, ""},
        {"http://linkname.test/v.m3u8", site, ""},
        {"http://both.test/v.m3u8", site, ""},
        {"http://nowhere.test/v.m3u8", site, ""},
        {"http://192.168.1.30:9997/v.m3u8", site, ""},
        {"http://0xc0a8011e:9997/v.m3u8", site, ""},
        {"http://192.168.1.20/v.m3u8", site, ""},
        {"http://cdn.test/v.m3u8", site, "http://cdn.test/v.m3u8"},
        {"http://192.168.1.31/v.m3u8", site, "http://192.168.1.31/v.m3u8"},
        {"v.m3u8", site, "http://site.test/m/v.m3u8"},
        // A master written inside may name that place; one that only
        // resolves there, or lies on this machine's or a TV's address, is
        // a site like any other, but for its own origin: a variant there
        // goes where the master goes.
        {"http://loopname.test:9999/v.m3u8", "http://127.0.0.1:9999/m/master.m3u8",
         "http://loopname.test:9999/v.m3u8"},
        {"v.m3u8", "http://tvname.test:9997/m/master.m3u8", "http://tvname.test:9997/m/v.m3u8"},
        {"http://loopname.test:9999/v.m3u8", "http://loopname.test:9999/m/master.m3u8",
         "http://loopname.test:9999/v.m3u8"},
        {"http://loopname.test:9999/v.m3u8", "http://192.168.1.20:8000/m/master.m3u8", ""},
        {"http://127.0.0.1:9999/v.m3u8", "http://192.168.1.30/m/master.m3u8", ""},
        {"v.m3u8", "http://nowhere.test/m/master.m3u8", "http://nowhere.test/m/v.m3u8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line + " in " + c.master);
        const auto variants =
            HlsMasterPlaylist::variants("#EXT-X-STREAM-INF:BANDWIDTH=1000000\n" + c.line + "\n", c.master, place);
        ASSERT_EQ(variants.size(), 1u);
        EXPECT_EQ(variants[0].url, c.url);
    }
}

// A variant line naming an http or https address with its scheme in any
// letter case is that address (handed on with the scheme in lower case),
// judged as every other absolute line: outside, inside, or on the master's
// own origin. A line that only begins with those letters is a path.
TEST(HlsMasterPlaylist, ALineNamingAnAddressInAnyLetterCaseIsThatAddress) {
    const auto place = placement({{"self.test", {"192.168.1.20"}}}, {"192.168.1.30"}, {"192.168.1.20"});
    const std::string site = "http://10.77.0.60:8080/live/master.m3u8";
    const std::string lan = "http://192.168.1.20:8000/m/master.m3u8";
    struct Case {
        std::string line;
        std::string master;
        std::string url;
    };
    const Case cases[] = {
        {"HTTP://out.test:8080/o2/pl.m3u8", site, "http://out.test:8080/o2/pl.m3u8"},
        {"Https://cdn.test/v/720.m3u8", site, "https://cdn.test/v/720.m3u8"},
        {"HTTP://10.77.0.60:8080/o2/pl.m3u8", site, "http://10.77.0.60:8080/o2/pl.m3u8"},
        {"HTTP://127.0.0.1:9999/v.m3u8", site, ""},
        {"hTTp://self.test/v.m3u8", site, ""},
        {"HTTP://192.168.1.30:9997/v.m3u8", site, ""},
        {"HTTP://192.168.1.20:8000/v/720.m3u8", lan, "http://192.168.1.20:8000/v/720.m3u8"},
        {"HTTP://192.168.1.20:8001/v/720.m3u8", lan, ""},
        {"httpish.m3u8", site, "http://10.77.0.60:8080/live/httpish.m3u8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line + " in " + c.master);
        const auto variants = HlsMasterPlaylist::variants(
            "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000000,RESOLUTION=640x480\n" + c.line + "\n", c.master, place);
        ASSERT_EQ(variants.size(), 1u);
        EXPECT_EQ(variants[0].description(), "640x480 (1.00 Mbps)");
        EXPECT_EQ(variants[0].url, c.url);
    }
}

// A variant on the master's own origin (scheme, host and port as players
// read them) is judged as the master is: it goes to the TV as the master
// would, though this computer or a TV holds that host; any other origin
// beside such a master is judged as written and as resolved.
TEST(HlsMasterPlaylist, AVariantOnTheMastersOwnOriginIsJudgedAsTheMaster) {
    const auto place = placement({{"self.test", {"192.168.1.20"}}, {"tvname.test", {"192.168.1.30"}}},
                                 {"192.168.1.30"}, {"192.168.1.20"});
    const std::string lan = "http://192.168.1.20:8000/m/master.m3u8";
    struct Case {
        std::string line;
        std::string master;
        std::string url;
    };
    const Case cases[] = {
        {"720.m3u8", lan, "http://192.168.1.20:8000/m/720.m3u8"},
        {"/v/720.m3u8", lan, "http://192.168.1.20:8000/v/720.m3u8"},
        {"http://192.168.1.20:8000/v/720.m3u8", lan, "http://192.168.1.20:8000/v/720.m3u8"},
        {"//192.168.1.20:8000/v/720.m3u8", lan, "http://192.168.1.20:8000/v/720.m3u8"},
        {"http://0xc0a80114:8000/v/720.m3u8", lan, "http://0xc0a80114:8000/v/720.m3u8"},
        {"http://user@192.168.1.20:8000/v/720.m3u8", lan, "http://user@192.168.1.20:8000/v/720.m3u8"},
        {"720.m3u8", "http://192.168.1.20/m/master.m3u8", "http://192.168.1.20/m/720.m3u8"},
        {"http://192.168.1.20:80/720.m3u8", "http://192.168.1.20/m/master.m3u8", "http://192.168.1.20:80/720.m3u8"},
        {"720.m3u8", "https://self.test/m/master.m3u8", "https://self.test/m/720.m3u8"},
        {"720.m3u8", "http://192.168.1.30:9997/m/master.m3u8", "http://192.168.1.30:9997/m/720.m3u8"},
        // Another port, scheme or host of the same machine is another origin.
        {"http://192.168.1.20:8001/v/720.m3u8", lan, ""},
        {"https://192.168.1.20:8000/v/720.m3u8", lan, ""},
        {"http://self.test:8000/v/720.m3u8", lan, ""},
        {"http://192.168.1.20/v/720.m3u8", lan, ""},
        {"http://192.168.1.30:8000/v/720.m3u8", lan, ""},
        {"http://127.0.0.1:8000/v/720.m3u8", lan, ""},
        {"http://self.test/720.m3u8", "http://self.test.:80/m/master.m3u8", ""},
        {"http://192.168.1.20\\@127.0.0.1:8000/v.m3u8", lan, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line + " in " + c.master);
        const auto variants =
            HlsMasterPlaylist::variants("#EXT-X-STREAM-INF:BANDWIDTH=1000000\n" + c.line + "\n", c.master, place);
        ASSERT_EQ(variants.size(), 1u);
        EXPECT_EQ(variants[0].url, c.url);
    }
}

} // namespace
