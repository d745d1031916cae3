#include "streaming/PlaylistRewriter.h"

#include "streaming/AddressPolicy.h"
#include "streaming/PlaylistLines.h"
#include "streaming/ProxyTarget.h"
#include "streaming/UrlHost.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace orbelle::streaming {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kPlaylistTag = "#EXTM3U";

// An address as a URL parser reads it: without tabs anywhere.
std::string withoutTabs(std::string_view address) {
    std::string url(address);
    std::erase(url, '\t');
    return url;
}

// Whether an address names a host that the TV may find inside itself, or
// that cannot be placed.
bool namesHostNotOutside(std::string_view address) {
    const std::string url = withoutTabs(UrlHost::trimmed(address));
    const auto named = UrlHost::named(url);
    return named && AddressPolicy::readHost(named->host) != AddressPolicy::Reading::Outside;
}

} // namespace

PlaylistRewriter::PlaylistRewriter(std::string proxyHost, uint16_t proxyPort)
    : proxyHost_(std::move(proxyHost)), proxyPort_(proxyPort) {}

void PlaylistRewriter::append(std::string_view piece) {
    inputBytes_ += piece.size();
    if (!piece.empty() && pending_.ends_with('\r')) {
        // The line ended the last piece; an LF that starts this one is its end too.
        if (piece.front() == '\n') {
            pending_ += '\n';
            piece.remove_prefix(1);
        }
        rewritePending();
    }
    PlaylistLines lines(piece);
    while (auto line = lines.next()) {
        // The last line may go on in the next piece, and a CR there be half a CRLF.
        if (line->data() + line->size() == piece.data() + piece.size() && !line->ends_with('\n')) {
            pending_.append(*line);
        } else if (!pending_.empty()) {
            pending_.append(*line);
            rewritePending();
        } else {
            rewriteLine(*line);
        }
    }
}

std::string PlaylistRewriter::finish() {
    if (!pending_.empty()) {
        rewritePending();
    }
    return std::move(output_);
}

void PlaylistRewriter::rewritePending() {
    std::string line = std::move(pending_);
    pending_.clear();
    rewriteLine(line);
}

void PlaylistRewriter::rewriteLine(std::string_view line) {
    if (firstLine_ && line.starts_with(kByteOrderMark)) {
        output_.append(kByteOrderMark);
        line.remove_prefix(kByteOrderMark.size());
    }
    firstLine_ = false;

    const std::string_view content = PlaylistLines::content(line);
    // A CR alone ends the line as LF: readers that split on LF only would
    // join it to the next and read another address.
    const std::string_view ending = line.substr(content.size()) == "\r" ? "\n" : line.substr(content.size());
    const std::string_view trimmed = UrlHost::trimmed(content);
    // Players split or join a line with a break inside differently: none
    // of their readings may reach the TV.
    if (!trimmed.empty() && PlaylistLines::hasBreakInside(trimmed)) {
        output_.append(ending);
        return;
    }
    if (trimmed.empty() || trimmed.front() == '#') {
        // The TV fetches a tag's URI itself: not one that may be inside it.
        const auto uris = PlaylistLines::uriValues(trimmed);
        if (std::none_of(uris.begin(), uris.end(), namesHostNotOutside)) {
            output_.append(content);
        }
        output_.append(ending);
        return;
    }
    auto rewritten = uriLine(content, trimmed);
    if (rewritten) {
        output_.append(*rewritten);
    }
    output_.append(ending);
}

std::optional<std::string> PlaylistRewriter::uriLine(std::string_view content, std::string_view trimmed) {
    const std::string url = withoutTabs(trimmed);
    const auto named = UrlHost::named(url);
    if (!named) {
        // A path: the TV asks the proxy for it, next to the playlist.
        return ProxyTarget::escapeSlashes(content);
    }
    const std::size_t colon = url.find(':');
    const bool relative = url.starts_with('/') || url.starts_with('\\');
    const auto scheme = relative ? std::optional<std::string_view>("http") : UrlHost::httpScheme(url);
    if (!scheme) {
        // Nothing the proxy relays: the TV fetches it itself, only outside.
        if (namesHostNotOutside(trimmed)) {
            return std::nullopt;
        }
        return ProxyTarget::escapeSlashes(content);
    }
    const auto host = UrlHost::mapped(named->host);
    if (!host) {
        return std::nullopt;
    }
    const std::size_t hostAt = static_cast<std::size_t>(named->host.data() - url.data());
    const std::size_t hostEnd = hostAt + named->host.size();
    // A host written as it reads stays as written, its letter case too.
    const bool asWritten = std::equal(host->begin(), host->end(), named->host.begin(), named->host.end(),
                                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
    // The URL as the TV would read it: lower-case scheme, two slashes, the
    // host as a URL parser maps it; user and port as written.
    std::size_t authority = relative ? 0 : colon + 1;
    while (authority < hostAt && (url[authority] == '/' || url[authority] == '\\')) {
        ++authority;
    }
    std::string origin = std::string(*scheme) + "://";
    origin.append(url, authority, hostAt - authority)
        .append(asWritten ? named->host : *host)
        .append(url, hostEnd, std::string::npos);
    auto address = ProxyTarget::proxyAddress(origin, proxyHost_, proxyPort_, SlashEncoding::Escaped);
    if (!address) {
        return std::nullopt;
    }
    rewrittenUrls_.push_back(std::move(origin));
    return address;
}

bool PlaylistRewriter::isPlaylistType(std::string_view mimeType) {
    static constexpr std::array<std::string_view, 4> kTypes = {
        "application/vnd.apple.mpegurl", "application/x-mpegurl", "audio/mpegurl", "audio/x-mpegurl"};
    for (std::string_view type : kTypes) {
        if (mimeType == type) {
            return true;
        }
    }
    return false;
}

PlaylistRewriter::Sniff PlaylistRewriter::sniff(std::string_view firstBytes) {
    std::string_view rest = firstBytes;
    if (rest.size() < kByteOrderMark.size() && kByteOrderMark.starts_with(rest)) {
        return Sniff::NeedMore;
    }
    if (rest.starts_with(kByteOrderMark)) {
        rest.remove_prefix(kByteOrderMark.size());
    }
    if (rest.size() < kPlaylistTag.size()) {
        return kPlaylistTag.starts_with(rest) ? Sniff::NeedMore : Sniff::NotPlaylist;
    }
    return rest.starts_with(kPlaylistTag) ? Sniff::Playlist : Sniff::NotPlaylist;
}

} // namespace orbelle::streaming
