#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbelle::streaming {

// Rewrites a whole HLS playlist so the TV fetches what it names through the
// proxy. Lines are read as the most lenient player reads them (CR, LF and
// CRLF end one; controls and spaces around it and tabs in it dropped): a
// line that names an http or https host in any spelling a URL parser reads
// ("HTTP://host", "http:/host", "\\host", full-width digits) becomes the
// proxy address on proxyHost:proxyPort of the URL it reads, so the proxy's
// address check judges it. Emptied: a line with a break inside (which
// players split or join differently), a line whose host cannot be placed or
// names a host of another scheme that is not outside, and a tag whose URI
// attribute names such a host. "%2f" becomes "%252f" on every URI line; a
// CR alone ends a line as LF. Other tag lines (URI attributes included)
// stay byte for byte. Pieces may be cut anywhere; the result is the same.
class PlaylistRewriter {
public:
    PlaylistRewriter(std::string proxyHost, uint16_t proxyPort);

    void append(std::string_view piece);
    // The rewritten playlist; call once, after the last piece.
    std::string finish();
    // The origin URLs of the rewritten lines as the TV would have read them,
    // in playlist order.
    const std::vector<std::string>& rewrittenUrls() const { return rewrittenUrls_; }
    size_t inputBytes() const { return inputBytes_; }

    // A reply type that names an HLS playlist.
    static bool isPlaylistType(std::string_view mimeType);
    enum class Sniff { Playlist, NotPlaylist, NeedMore };
    // Whether a body that begins with these bytes is a playlist ("#EXTM3U",
    // after an optional byte-order mark).
    static Sniff sniff(std::string_view firstBytes);

private:
    void rewritePending();
    void rewriteLine(std::string_view line);
    // What a URI line becomes (trimmed: its content as the reader trims it);
    // none to empty it.
    std::optional<std::string> uriLine(std::string_view content, std::string_view trimmed);

    std::string proxyHost_;
    uint16_t proxyPort_;
    std::string pending_;  // the unfinished last line
    std::string output_;
    std::vector<std::string> rewrittenUrls_;
    size_t inputBytes_ = 0;
    bool firstLine_ = true;
};

} // namespace orbelle::streaming
