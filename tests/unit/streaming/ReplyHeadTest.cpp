/*
 * Tests for ReplyHead, which builds the response head sent back to the client from an
 * UpstreamReply for relayed bodies, rewritten playlists and refusals. Every expected head ends
 * with Access-Control-Allow-Origin: * and Connection: close before the blank line.
 */
#include "streaming/ReplyHead.h"

#include <gtest/gtest.h>

namespace orbelle::streaming {
namespace {

TEST(ReplyHead, RelayedHeads) {
    // The cases fill UpstreamReply by position: status, content type, Accept-Ranges value,
    // Content-Range value, and length, where -1 means unknown.
    struct Case {
        const char* name;
        UpstreamReply reply;
        const char* expected;
    } cases[] = {
        {"PartialVideo",
         {206, "video/mp4", std::nullopt, "bytes 0-99/1000", 100},
         "HTTP/1.1 206 Partial Content\r\nContent-Type: video/mp4\r\nContent-Range: bytes 0-99/1000\r\n"
         "Content-Length: 100\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n"},
        {"OctetStream",
         {200, "application/octet-stream", "bytes", std::nullopt, 5000},
         "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n"},
        {"PlaylistTypeHasNoLength",
         {200, "application/vnd.apple.mpegurl", std::nullopt, std::nullopt, 300},
         "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.apple.mpegurl\r\nAccess-Control-Allow-Origin: *\r\n"
         "Connection: close\r\n\r\n"},
        {"TypeParametersDropped",
         {200, "Video/MP2T; charset=x", std::nullopt, std::nullopt, 7},
         "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nContent-Length: 7\r\nAccess-Control-Allow-Origin: *\r\n"
         "Connection: close\r\n\r\n"},
        {"UnknownLength",
         {200, "video/mp4", std::nullopt, std::nullopt, -1},
         "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n"},
        {"ErrorStatusWithoutType",
         {404, std::nullopt, std::nullopt, std::nullopt, 0},
         "HTTP/1.1 404 Not Found\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n"},
    };
    // In these cases Content-Length appears only for a video type with a known length. The
    // octet-stream case drops both its type and its length, and the playlist type keeps its type
    // but not its length. Types are lowercased and their parameters removed.
    for (const auto& c : cases) {
        EXPECT_EQ(ReplyHead::relayed(c.reply), c.expected) << c.name;
    }
}

TEST(ReplyHead, RewrittenPlaylists) {
    // A 206 reply that starts at byte 0 is sent as 200 without Content-Range, Accept-Ranges or
    // length. The type is lowercased to "application/x-mpegurl".
    UpstreamReply fromStart{206, "application/x-mpegURL", "bytes", "bytes 0-99/100", 100};
    EXPECT_EQ(ReplyHead::rewrittenPlaylist(fromStart),
              "HTTP/1.1 200 OK\r\nContent-Type: application/x-mpegurl\r\nAccess-Control-Allow-Origin: *\r\n"
              "Connection: close\r\n\r\n");
    // A whole 200 reply keeps its Accept-Ranges but not its length.
    UpstreamReply whole{200, "video/mp2t", "bytes", std::nullopt, 100};
    EXPECT_EQ(ReplyHead::rewrittenPlaylist(whole),
              "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nAccept-Ranges: bytes\r\nAccess-Control-Allow-Origin: *\r\n"
              "Connection: close\r\n\r\n");
    // Only a Content-Range starting at 0 counts as the first byte, so a range starting at 10, or
    // no Content-Range at all, gives false.
    EXPECT_FALSE(ReplyHead::startsAtFirstByte({206, std::nullopt, std::nullopt, "bytes 10-99/100", 90}));
    EXPECT_FALSE(ReplyHead::startsAtFirstByte({206, std::nullopt, std::nullopt, std::nullopt, 90}));
}

TEST(ReplyHead, Refusals) {
    // Unlike a relayed head, a refusal carries Content-Length: 0 after Connection: close.
    EXPECT_EQ(ReplyHead::refusal(403), "HTTP/1.1 403 Forbidden\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n"
                                       "Content-Length: 0\r\n\r\n");
    // The first 34 characters are exactly the status line and its CRLF.
    EXPECT_EQ(ReplyHead::refusal(503).substr(0, 34), "HTTP/1.1 503 Service Unavailable\r\n");
}

} // namespace
} // namespace orbelle::streaming
