#include "streaming/PlaylistRewriter.h"

#include "streaming/ProxyTarget.h"

#include <array>
#include <utility>

namespace orbelle::streaming {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kPlaylistTag = "#EXTM3U";

} // namespace

PlaylistRewriter::PlaylistRewriter(std::string proxyHost, uint16_t proxyPort)
    : proxyHost_(std::move(proxyHost)), proxyPort_(proxyPort) {}

void PlaylistRewriter::append(std::string_view piece) {
    inputBytes_ += piece.size();
    size_t start = 0;
    for (size_t end = piece.find('\n'); end != std::string_view::npos; end = piece.find('\n', start)) {
        if (pending_.empty()) {
            rewriteLine(piece.substr(start, end + 1 - start));
        } else {
            pending_.append(piece.substr(start, end + 1 - start));
            std::string line = std::move(pending_);
            pending_.clear();
            rewriteLine(line);
        }
        start = end + 1;
    }
    pending_.append(piece.substr(start));
}

std::string PlaylistRewriter::finish() {
    if (!pending_.empty()) {
        std::string line = std::move(pending_);
        pending_.clear();
        rewriteLine(line);
    }
    return std::move(output_);
}

void PlaylistRewriter::rewriteLine(std::string_view line) {
    std::string_view prefix;
    if (firstLine_ && line.starts_with(kByteOrderMark)) {
        prefix = kByteOrderMark;
        line.remove_prefix(kByteOrderMark.size());
    }
    firstLine_ = false;
    output_.append(prefix);

    size_t contentEnd = line.size();
    while (contentEnd > 0 && (line[contentEnd - 1] == '\n' || line[contentEnd - 1] == '\r')) {
        --contentEnd;
    }
    std::string_view content = line.substr(0, contentEnd);
    std::string_view ending = line.substr(contentEnd);

    if (content.empty() || content.front() == '#') {
        output_.append(line);
        return;
    }
    if (content.starts_with("http://") || content.starts_with("https://")) {
        auto address = ProxyTarget::proxyAddress(content, proxyHost_, proxyPort_, SlashEncoding::Escaped);
        if (address) {
            rewrittenUrls_.emplace_back(content);
            output_.append(*address).append(ending);
            return;
        }
    }
    output_.append(ProxyTarget::escapeSlashes(content)).append(ending);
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
