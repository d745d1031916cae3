#include "streaming/PlaylistRewriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbelle::streaming {
namespace {

std::string rewriteWhole(const std::string& playlist) {
    PlaylistRewriter rewriter("10.0.0.2", 5000);
    rewriter.append(playlist);
    return rewriter.finish();
}

std::string rewriteBytewise(const std::string& playlist) {
    PlaylistRewriter rewriter("10.0.0.2", 5000);
    for (char c : playlist) {
        rewriter.append(std::string(1, c));
    }
    return rewriter.finish();
}

struct PlaylistCase {
    const char* name;
    std::string input;
    std::string expected;
};

class PlaylistTable : public testing::TestWithParam<PlaylistCase> {};

TEST_P(PlaylistTable, RewritesTheSameWholeAndInOneBytePieces) {
    EXPECT_EQ(rewriteWhole(GetParam().input), GetParam().expected);
    EXPECT_EQ(rewriteBytewise(GetParam().input), GetParam().expected);
}

const PlaylistCase kPlaylists[] = {
    {"MasterHttpsVariant",
     "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nhttps://origin/variant1.m3u8\n",
     "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nhttp://10.0.0.2:5000/dlnaproxys/origin/variant1.m3u8\n"},
    {"EscapedSlash",
     "#EXTM3U\n#EXTINF:4,\nhttp://origin/a%2Fb.ts\n",
     "#EXTM3U\n#EXTINF:4,\nhttp://10.0.0.2:5000/dlnaproxy/origin/a%252fb.ts\n"},
    {"RelativeLinesStayButEscape",
     "#EXTM3U\n#EXTINF:4,\nseg1.ts\n#EXTINF:4,\nsub%2fseg2.ts\n",
     "#EXTM3U\n#EXTINF:4,\nseg1.ts\n#EXTINF:4,\nsub%252fseg2.ts\n"},
    {"CrLfLines",
     "#EXTM3U\r\n#EXTINF:4,\r\nhttp://origin/s.ts\r\n",
     "#EXTM3U\r\n#EXTINF:4,\r\nhttp://10.0.0.2:5000/dlnaproxy/origin/s.ts\r\n"},
    {"ByteOrderMark",
     "\xEF\xBB\xBF#EXTM3U\nhttp://origin/s.ts\n",
     "\xEF\xBB\xBF#EXTM3U\nhttp://10.0.0.2:5000/dlnaproxy/origin/s.ts\n"},
    {"UriAttributesStay",
     "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"https://origin/k%2f1\"\n"
     "#EXT-X-MEDIA:TYPE=AUDIO,URI=\"http://origin/a.m3u8\"\nhttp://origin/s.ts\n",
     "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"https://origin/k%2f1\"\n"
     "#EXT-X-MEDIA:TYPE=AUDIO,URI=\"http://origin/a.m3u8\"\nhttp://10.0.0.2:5000/dlnaproxy/origin/s.ts\n"},
    {"NonAsciiTitles",
     "#EXTM3U\n#EXTINF:4,Caf\xC3\xA9 \xE2\x82\xAC\nhttp://origin/s.ts\n",
     "#EXTM3U\n#EXTINF:4,Caf\xC3\xA9 \xE2\x82\xAC\nhttp://10.0.0.2:5000/dlnaproxy/origin/s.ts\n"},
    {"LastLineWithoutEnd",
     "#EXTM3U\nhttps://origin/last.ts",
     "#EXTM3U\nhttp://10.0.0.2:5000/dlnaproxys/origin/last.ts"},
    {"UpperCaseSchemeStays",
     "#EXTM3U\nHTTP://origin/s.ts\n",
     "#EXTM3U\nHTTP://origin/s.ts\n"},
};

INSTANTIATE_TEST_SUITE_P(Playlists, PlaylistTable, testing::ValuesIn(kPlaylists),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlaylistRewriter, ReportsTheOriginsItRewrote) {
    PlaylistRewriter rewriter("10.0.0.2", 5000);
    rewriter.append("#EXTM3U\nhttp://a/1.ts\nrel.ts\nhttps://b:8443/2.ts\n");
    rewriter.finish();
    EXPECT_EQ(rewriter.rewrittenUrls(), (std::vector<std::string>{"http://a/1.ts", "https://b:8443/2.ts"}));
}

TEST(PlaylistRewriter, SniffsPlaylistsAndTypes) {
    using Sniff = PlaylistRewriter::Sniff;
    const std::pair<std::string, Sniff> cases[] = {
        {"#EXTM3U\n", Sniff::Playlist},      {"\xEF\xBB\xBF#EXTM3U", Sniff::Playlist}, {"#EXT", Sniff::NeedMore},
        {"\xEF\xBB", Sniff::NeedMore},       {"", Sniff::NeedMore},                   {std::string("\x00\x00\x00\x18", 4), Sniff::NotPlaylist},
        {"#EXTINF", Sniff::NotPlaylist},     {"GIF89a", Sniff::NotPlaylist},
    };
    for (const auto& [bytes, expected] : cases) {
        EXPECT_EQ(PlaylistRewriter::sniff(bytes), expected) << bytes;
    }
    EXPECT_TRUE(PlaylistRewriter::isPlaylistType("application/vnd.apple.mpegurl"));
    EXPECT_TRUE(PlaylistRewriter::isPlaylistType("audio/x-mpegurl"));
    EXPECT_FALSE(PlaylistRewriter::isPlaylistType("video/mp4"));
}

} // namespace
} // namespace orbelle::streaming
