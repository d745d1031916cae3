// Fuzz entry of the stream proxy's playlist rewriter: a playlist an origin
// serves, relayed to the TV with every address made the proxy's.
//
// Input: one byte that chooses where the body is cut into pieces, then the
// body. Invariants: the result and the addresses taken do not depend on
// the cuts; it has as many lines as the body (CR, LF and CRLF end one);
// tag and blank lines (and a first line's byte-order mark) stay byte for
// byte or are emptied, and one that stays names no host inside the TV in a
// URI; every rewritten line is the proxy's address, and the TV's request
// for it leads back to the address it read; a URI line that reaches the TV
// otherwise names no host or one outside; the body's start is judged a
// playlist or not once and for good.

#include "tests/fuzz/FuzzTargets.h"

#include "streaming/AddressPolicy.h"
#include "streaming/PlaylistLines.h"
#include "streaming/PlaylistRewriter.h"
#include "streaming/ProxyHeadParser.h"
#include "streaming/ProxyTarget.h"
#include "streaming/UrlHost.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace orbellefuzz {

namespace {

using orbelle::streaming::AddressPolicy;
using orbelle::streaming::PlaylistLines;
using orbelle::streaming::PlaylistRewriter;
using orbelle::streaming::ProxyHeadParser;
using orbelle::streaming::ProxyTarget;
using orbelle::streaming::UrlHost;

constexpr char kProxyHost[] = "192.168.1.5";
constexpr uint16_t kProxyPort = 8081;
constexpr std::string_view kProxyRoot = "http://192.168.1.5:8081";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    PlaylistLines split(text);
    while (const auto line = split.next()) {
        out.push_back(*line);
    }
    return out;
}

// Whether the line names a host that is not outside, as the TV reads it.
bool namesNoOutsideHost(std::string_view content) {
    std::string url(UrlHost::trimmed(content));
    std::erase(url, '\t');
    const auto named = UrlHost::named(url);
    return named && AddressPolicy::readHost(named->host) != AddressPolicy::Reading::Outside;
}

void checkSniff(std::string_view body) {
    auto decided = PlaylistRewriter::Sniff::NeedMore;
    for (size_t length = 0; length <= std::min<size_t>(body.size(), 16); ++length) {
        const auto sniffed = PlaylistRewriter::sniff(body.substr(0, length));
        require(decided == PlaylistRewriter::Sniff::NeedMore || sniffed == decided);
        decided = sniffed;
    }
}

} // namespace

void playlistRewriter(const uint8_t* data, size_t size) {
    if (size == 0) {
        return;
    }
    const unsigned cuts = data[0];
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    checkSniff(body);

    PlaylistRewriter whole(kProxyHost, kProxyPort);
    whole.append(body);
    require(whole.inputBytes() == body.size());
    const std::string rewritten = whole.finish();
    const std::vector<std::string> urls = whole.rewrittenUrls();

    PlaylistRewriter pieces(kProxyHost, kProxyPort);
    unsigned state = cuts;
    for (size_t at = 0; at < body.size();) {
        state = state * 1103515245u + 12345u;
        const size_t length = std::min<size_t>(body.size() - at, 1 + (state >> 16) % (cuts % 64 + 1));
        pieces.append(body.substr(at, length));
        at += length;
    }
    require(pieces.inputBytes() == body.size());
    require(pieces.finish() == rewritten);
    require(pieces.rewrittenUrls() == urls);

    const auto in = lines(body);
    auto out = lines(rewritten);
    // An emptied last line without an end leaves nothing.
    if (out.size() + 1 == in.size() && PlaylistLines::content(in.back()) == in.back()) {
        out.emplace_back();
    }
    require(in.size() == out.size());
    size_t taken = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        std::string_view before = in[i];
        std::string_view after = out[i];
        if (i == 0 && before.starts_with(kByteOrderMark)) {
            require(after.starts_with(kByteOrderMark));
            before.remove_prefix(kByteOrderMark.size());
            after.remove_prefix(kByteOrderMark.size());
        }
        const std::string_view content = PlaylistLines::content(before);
        const std::string_view ending = before.substr(content.size());
        const std::string_view line = PlaylistLines::content(after);
        require(after.substr(line.size()) == (ending == "\r" ? "\n" : ending));
        const std::string_view trimmed = UrlHost::trimmed(content);
        if (trimmed.empty() || trimmed.front() == '#') {
            // A tag reaches the TV whole, its URIs naming no host inside it, or not at all.
            const auto uris = PlaylistLines::uriValues(trimmed);
            require(line.empty() ||
                    (line == content && std::none_of(uris.begin(), uris.end(), namesNoOutsideHost)));
            continue;
        }
        if (line.starts_with(std::string(kProxyRoot) + "/dlnaproxy")) {
            require(taken < urls.size());
            const std::string& url = urls[taken++];
            // A URL with blanks or escapes of its own is not a request target.
            if (url.find_first_of(std::string_view(" \t\r\0%", 5)) != std::string::npos) {
                continue;
            }
            const auto target =
                ProxyHeadParser::requestTarget("GET " + std::string(line.substr(kProxyRoot.size())) + " HTTP/1.1\r\n");
            require(target.has_value());
            require(ProxyTarget::urlToFetch(*target) == ProxyTarget::urlToFetch(url));
        } else if (!line.empty()) {
            // What reaches the TV unproxied names no host, or one outside.
            require(line == ProxyTarget::escapeSlashes(content));
            require(!namesNoOutsideHost(content));
        }
    }
    require(taken == urls.size());
}

std::vector<std::string> playlistSeeds() {
    const auto seed = [](unsigned char cuts, const std::string& body) { return std::string(1, cuts) + body; };
    return {
        seed(7, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1280000\nhttp://cdn.example/low/index.m3u8\n"
                "#EXT-X-STREAM-INF:BANDWIDTH=2560000\nhttps://cdn.example/hi/index.m3u8?t=a%2Fb\n"),
        seed(3, "\xEF\xBB\xBF#EXTM3U\r\n#EXT-X-TARGETDURATION:10\r\n#EXTINF:9.0,\r\nsegment-1.ts\r\n"
                "#EXT-X-KEY:METHOD=AES-128,URI=\"https://keys.example/k\"\r\n#EXTINF:9.0,\r\n"
                "https://cdn.example/seg%2F2.ts\r\n#EXT-X-ENDLIST\r\n"),
        seed(1, "#EXTM3U\nhttp://[fe80::1]:8000/a.ts\nhttp://cdn.example/no-end"),
        seed(40, "#EXTM3"),
        seed(2, "#EXTM3U\r#EXTINF:4,\r\x0bhttp:/127.0.0.1:9999/a.ts\r\xC2\xA0\\\\127.0.0.1/b.ts\r\n"
                "HTTPS:\\\\\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97.0.0.1/c.ts\n/\r/127.0.0.1/d.ts\rftp://127.0.0.1/e"),
    };
}

} // namespace orbellefuzz
