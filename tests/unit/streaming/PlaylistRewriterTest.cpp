/*
 * Checks PlaylistRewriter, which takes a playlist through append and finish. It sends absolute
 * http and https lines through the proxy at the constructor's address and port, under
 * "/dlnaproxy/" and "/dlnaproxys/", keeping host and path. Each table row is rewritten once whole
 * and once a byte at a time, and both runs must match, so partial lines have to be held across
 * appends. Further tests check the list of rewritten URLs and the sniffing of a body's first bytes
 * and of content types.
 */
#include "streaming/PlaylistRewriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbelle::streaming {
namespace {

// Both helpers keep only finish's result, so the expected text must be all of the output.
std::string rewriteWhole(const std::string& playlist) {
    PlaylistRewriter rewriter("10.0.0.2", 5000);
    rewriter.append(playlist);
    return rewriter.finish();
}

// One-byte pieces split CRLF pairs, multi-byte characters and "#EXTM3U" across appends.
// LastLineWithoutEnd checks that finish still emits a line with no line end.
std::string rewriteBytewise(const std::string& playlist) {
    PlaylistRewriter rewriter("10.0.0.2", 5000);
    for (char c : playlist) {
        rewriter.append(std::string(1, c));
    }
    return rewriter.finish();
}

// name becomes the instantiated test's name; input and expected are whole playlists, line ends
// included.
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

// Taken together: "%2F" becomes "%252f" in absolute and relative lines alike, and relative lines
// are otherwise kept. A lone CR becomes LF, while CRLF stays. Leading and trailing blanks are
// dropped before a URL is placed. A line naming the loopback is routed through the proxy. A line
// whose host cannot be placed, or that holds a second URL, or that uses ftp or file, becomes empty
// but keeps its line end. rtsp stays as written.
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
    {"UpperCaseSchemeThroughTheProxy",
     "#EXTM3U\nHTTP://origin/s.ts\n",
     "#EXTM3U\nhttp://10.0.0.2:5000/dlnaproxy/origin/s.ts\n"},
    // The TV's own loopback in every spelling a lenient reader reads: only
    // through the proxy, whose address check refuses it, or not at all.
    {"CrAloneEndsLines",
     "#EXTM3U\r#EXTINF:4,\rhttp://127.0.0.1:9999/x.ts\r",
     "#EXTM3U\n#EXTINF:4,\nhttp://10.0.0.2:5000/dlnaproxy/127.0.0.1:9999/x.ts\n"},
    {"CrAloneNeverJoinsTwoPaths",
     "#EXTM3U\r\n#EXTINF:4,\r\n/\r/127.0.0.1:9999/x.ts\r\n",
     "#EXTM3U\r\n#EXTINF:4,\r\n/\n/127.0.0.1:9999/x.ts\r\n"},
    {"CrLfLoopback",
     "#EXTM3U\r\n\x0b http://127.0.0.1:9999/x.ts \r\n",
     "#EXTM3U\r\nhttp://10.0.0.2:5000/dlnaproxy/127.0.0.1:9999/x.ts\r\n"},
    {"VerticalTabFirst",
     "#EXTM3U\n\x0bhttp://127.0.0.1:9999/x.ts\n",
     "#EXTM3U\nhttp://10.0.0.2:5000/dlnaproxy/127.0.0.1:9999/x.ts\n"},
    {"FormFeedFirst",
     "#EXTM3U\n\x0chttps://127.0.0.1:9999/x.ts\n",
     "#EXTM3U\nhttp://10.0.0.2:5000/dlnaproxys/127.0.0.1:9999/x.ts\n"},
    {"NoBreakSpaceFirst",
     "#EXTM3U\n\xC2\xA0http://127.0.0.1:9999/x.ts\xE3\x80\x80\n",
     "#EXTM3U\nhttp://10.0.0.2:5000/dlnaproxy/127.0.0.1:9999/x.ts\n"},
    {"OneSlash",
     "#EXTM3U\nhttp:/127.0.0.1:9999/x.ts\n",
     "#EXTM3U\nhttp://10.0.0.2:5000/dlnaproxy/127.0.0.1:9999/x.ts\n"},
    {"Backslashes",
     "#EXTM3U\n\\\\127.0.0.1:9999/a.ts\nhttps:\\\\127.0.0.1:9999/b.ts\n//127.0.0.1:9999/c.ts\n",
     "#EXTM3U\nhttp://10.0.0.2:5000/dlnaproxy/127.0.0.1:9999/a.ts\n"
     "http://10.0.0.2:5000/dlnaproxys/127.0.0.1:9999/b.ts\nhttp://10.0.0.2:5000/dlnaproxy/127.0.0.1:9999/c.ts\n"},
    {"FullWidthDigits",
     "#EXTM3U\nhttp://\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97.0.0.1:9999/x.ts\nhttp://0x7f.1:9999/y.ts\n",
     "#EXTM3U\nhttp://10.0.0.2:5000/dlnaproxy/127.0.0.1:9999/x.ts\nhttp://10.0.0.2:5000/dlnaproxy/127.0.0.1:9999/y.ts\n"},
    {"TabInside",
     "#EXTM3U\nht\ttp://127.0.0.1:9999/x.ts\n",
     "#EXTM3U\nhttp://10.0.0.2:5000/dlnaproxy/127.0.0.1:9999/x.ts\n"},
    {"WhatCannotBePlacedIsEmptied",
     "#EXTM3U\nhttp://\xC2\xB9" "27.0.0.1:9999/superscript.ts\nhttp://cdn/a.ts\x0bhttp://127.0.0.1:9999/b.ts\n"
     "http://127.0.0.1\\@cdn/c.ts\nftp://127.0.0.1:9999/d.ts\nfile:///e.ts\nrtsp://cdn/f\n",
     "#EXTM3U\n\n\n\n\n\nrtsp://cdn/f\n"},
    {"TagsNamingInsideAreEmptied",
     "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"http:/127.0.0.1:9999/k\"\n#EXT-X-MAP:uri = \\\\127.0.0.1/m\n"
     "#EXTINF:4,\x0bhttp://127.0.0.1:9999/x.ts\n#EXT-X-MEDIA:TYPE=AUDIO,URI=\"https://cdn/a.m3u8\"\n",
     "#EXTM3U\n\n\n\n#EXT-X-MEDIA:TYPE=AUDIO,URI=\"https://cdn/a.m3u8\"\n"},
};

// The row's name becomes the test's name, so a failure points at its row.
INSTANTIATE_TEST_SUITE_P(Playlists, PlaylistTable, testing::ValuesIn(kPlaylists),
                         [](const auto& info) { return std::string(info.param.name); });

// The URLs are listed as they were before the rewrite and in playlist order, port included. The
// relative "rel.ts" is not listed.
TEST(PlaylistRewriter, ReportsTheOriginsItRewrote) {
    PlaylistRewriter rewriter("10.0.0.2", 5000);
    rewriter.append("#EXTM3U\nhttp://a/1.ts\nrel.ts\nhttps://b:8443/2.ts\n");
    rewriter.finish();
    EXPECT_EQ(rewriter.rewrittenUrls(), (std::vector<std::string>{"http://a/1.ts", "https://b:8443/2.ts"}));
}

// The start of the input is compared with "#EXTM3U", optionally after the byte-order mark. Empty
// input, "#EXT" or part of the mark is still a prefix, so the answer is NeedMore. "#EXTINF"
// differs at its fifth character, which gives NotPlaylist.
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
    // Both playlist type spellings are accepted, and a video type is not.
    EXPECT_TRUE(PlaylistRewriter::isPlaylistType("application/vnd.apple.mpegurl"));
    EXPECT_TRUE(PlaylistRewriter::isPlaylistType("audio/x-mpegurl"));
    EXPECT_FALSE(PlaylistRewriter::isPlaylistType("video/mp4"));
}

} // namespace
} // namespace orbelle::streaming
