#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orbelle::streaming {

// Rewrites a whole HLS playlist so the TV fetches what it names through the
// proxy: every line that starts with "http://" or "https://" becomes its
// proxy address on proxyHost:proxyPort, and "%2f" becomes "%252f" on every
// URI line. Tag lines (URI attributes included) and everything else stay
// byte for byte. Pieces may be cut anywhere; the result is the same.
class PlaylistRewriter {
public:
    PlaylistRewriter(std::string proxyHost, uint16_t proxyPort);

    void append(std::string_view piece);
    // The rewritten playlist; call once, after the last piece.
    std::string finish();
    // The origin URLs of the rewritten lines, in playlist order.
    const std::vector<std::string>& rewrittenUrls() const { return rewrittenUrls_; }
    size_t inputBytes() const { return inputBytes_; }

    // A reply type that names an HLS playlist.
    static bool isPlaylistType(std::string_view mimeType);
    enum class Sniff { Playlist, NotPlaylist, NeedMore };
    // Whether a body that begins with these bytes is a playlist ("#EXTM3U",
    // after an optional byte-order mark).
    static Sniff sniff(std::string_view firstBytes);

private:
    void rewriteLine(std::string_view line);

    std::string proxyHost_;
    uint16_t proxyPort_;
    std::string pending_;  // the unfinished last line
    std::string output_;
    std::vector<std::string> rewrittenUrls_;
    size_t inputBytes_ = 0;
    bool firstLine_ = true;
};

} // namespace orbelle::streaming
