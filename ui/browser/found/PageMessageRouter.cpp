#include "ui/browser/found/PageMessageRouter.h"

#include "app/base/ProductAddresses.h"
#include "app/cast/VideoAddress.h"
#include "streaming/AddressPolicy.h"
#include "streaming/PlaylistLines.h"
#include "streaming/UrlHost.h"
#include "ui/browser/base/AddressRules.h"
#include "ui/browser/found/PlaylistOffer.h"
#include "ui/browser/found/StrictBase64.h"
#include "sdk/cpp/base/HeaderValue.h"
#include "sdk/cpp/base/Utf8.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>

namespace orbelle::ui {
namespace {

constexpr std::string_view kDataPlaylistPrefix = "data:application/vnd.apple.mpegurl;base64,";
constexpr std::string_view kPlaylistStart = "#EXTM3U";

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool isUnset(const std::optional<std::string>& text) {
    return !text || text->empty();
}

std::string withoutEvery(std::string_view text, std::string_view part) {
    std::string rest;
    rest.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, from)) {
        rest.append(text.substr(from, at - from));
        from = at + part.size();
    }
    rest.append(text.substr(from));
    return rest;
}

// A referer becomes header lines of every relay and probe: a control
// character in it would start a line of the page's own.
bool isReferer(const ScriptValue& body) {
    return body.isText() && streaming::UrlHost::httpScheme(body.asText()) &&
           tidelink::base::isHeaderValue(body.asText());
}

using Reading = streaming::AddressPolicy::Reading;

// Whether the TV, reading the URL (without tabs and line breaks), may land
// inside itself: its host is such an address or cannot be placed. A path
// names no host.
bool namesInside(std::string_view url) {
    const auto named = streaming::UrlHost::named(streaming::UrlHost::trimmed(url));
    return named && streaming::AddressPolicy::readHost(named->host) != Reading::Outside;
}

// A page on the TV's loopback itself may name it.
bool isOnTheTv(const PageMessageRouter::Page& page) {
    const auto named = streaming::UrlHost::named(page.address);
    return named && streaming::AddressPolicy::readHost(named->host) == Reading::Inside;
}

// Printable ASCII only (no tab either), eight bytes at a time: the walk's
// cost on plain characters.
bool isPlain(std::string_view line) {
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kHighs = 0x8080808080808080;
    const char* at = line.data();
    const char* const end = at + line.size();
    uint64_t notPlain = 0;
    for (; end - at >= 8; at += 8) {
        uint64_t word;
        std::memcpy(&word, at, 8);
        const uint64_t del = word ^ (kOnes * 0x7F);
        // High bit set: at or past 0x80, below 0x20, or 0x7F.
        notPlain |= word | ((word - kOnes * 0x20) & ~word) | ((del - kOnes) & ~del);
    }
    for (; at < end; ++at)
        notPlain |= static_cast<unsigned char>(*at - 0x20) >= 0x5F ? kHighs : 0;
    return (notPlain & kHighs) == 0;
}

// [a playlist's text or data address, the frame and player it came from]:
// the page scripts name where each capture came from, so that only its own
// newer texts follow it on the TV.
bool isNamedCapture(const ScriptValue& body) {
    const auto& entries = body.entries();
    return entries.size() == 2 && entries[0] && entries[1] && !entries[1]->empty() &&
           (entries[0]->starts_with(kPlaylistStart) || entries[0]->starts_with(kDataPlaylistPrefix));
}

// Not a data or blob address, not "_blank".
bool isFetchable(std::string_view lower) {
    return !lower.starts_with("data:") && !lower.starts_with("blob:") && lower != "_blank";
}

} // namespace

PageMessageRouter::Hosts PageMessageRouter::Hosts::product() {
    return Hosts{app::product::kVideoSiteMobileHost, app::product::kVideoSiteStreamHost,
                 app::product::kMediaNetworkPlayerHost};
}

PageMessageRouter::PageMessageRouter(Capture capture, Hosts hosts, AddressFilter filter, PageMessageLimits limits,
                                     YoutubeTitle titles)
    : capture_(std::move(capture)), hosts_(std::move(hosts)), filter_(std::move(filter)), limits_(limits),
      titles_(std::move(titles)) {}

bool PageMessageRouter::isVideoSiteStartPage(std::string_view address) const {
    const std::string root = "https://" + hosts_.videoSiteMobileHost + "/";
    return address == root || address == root + "#searching" || address.starts_with(root + "results");
}

app::FoundVideo PageMessageRouter::video(app::FoundVideo::Kind kind, std::string_view reported,
                                         const FoundVideos& found, const Page& page) const {
    app::FoundVideo video;
    video.kind = kind;
    video.address = app::VideoAddress::absolute(reported, page.address, page.fieldText);
    video.page = page.address;
    // Whatever script found it, a video's fetches carry the page it is on.
    video.referer = isUnset(found.videoRefererUrl) ? page.address : *found.videoRefererUrl;
    video.title = listTitle(video, page.title);
    return video;
}

std::string PageMessageRouter::listTitle(const app::FoundVideo& video, const std::string& pageTitle) const {
    return titles_.rewriteYoutubeUrl(video.address, AddressRules::hostOf(video.page), pageTitle).text;
}

void PageMessageRouter::retitle(FoundVideos& found, const std::string& pageTitle) const {
    if (!found.videos)
        return;
    for (app::FoundVideo& video : *found.videos)
        video.title = listTitle(video, pageTitle);
}

void PageMessageRouter::setReferer(FoundVideos& found, const std::string& referer) {
    found.videoRefererUrl = referer;
    if (!found.videos)
        return;
    for (app::FoundVideo& video : *found.videos)
        video.referer = referer;
}

PageMessageRouter::Outcome PageMessageRouter::handle(FoundVideos& found, std::string_view name,
                                                     const ScriptValue& body, const Page& page) const {
    Outcome outcome;
    if (isVideoSiteStartPage(page.address)) {
        found.playerUrl.reset();
        found.videoRefererUrl.reset();
        found.videos.reset();
        outcome.reloadTable = true;
        return outcome;
    }
    const auto message = pageMessageNamed(name);
    if (!message)
        return outcome;
    switch (*message) {
    case PageMessage::PlayVideo:
        if (body.isText() && !body.asText().empty())
            playVideo(found, body.asText(), page, outcome);
        else if (isNamedCapture(body))
            playVideo(found, *body.entries()[0], page, outcome, *body.entries()[1]);
        else if (auto offered = offeredPlaylist(found, body))
            playVideo(found, *offered, page, outcome);
        break;
    case PageMessage::PlayReferer:
        if (isReferer(body))
            setReferer(found, body.asText());
        break;
    case PageMessage::VideoReferer:
        if (isUnset(found.playerUrl) && isReferer(body))
            setReferer(found, body.asText());
        break;
    case PageMessage::TableOfContents:
        if (isUnset(found.playerUrl) && body.isArray())
            tableOfContents(found, body, page, outcome);
        break;
    case PageMessage::Iframes:
        if (body.isArray())
            iframes(found, body, outcome);
        break;
    case PageMessage::ShowAdToast: {
        const auto& members = body.textMembers();
        const auto frame = members.find("frame");
        outcome.adToastFrame = frame == members.end() ? std::string() : frame->second;
        break;
    }
    }
    return outcome;
}

std::optional<std::string> PageMessageRouter::offeredPlaylist(const FoundVideos& found, const ScriptValue& body) {
    // [playlist, the frame's last master, its text]
    const auto& entries = body.entries();
    if (entries.size() != 3 || !entries[0] || !entries[1] || !entries[2] ||
        !streaming::UrlHost::httpScheme(*entries[0]))
        return std::nullopt;
    return PlaylistOffer::choose({*entries[0], *entries[1], *entries[2]}, found.playerUrl.value_or(""));
}

bool PageMessageRouter::pointsInside(const std::string& address, const Page& page) {
    // The TV would fetch its own loopback; only a page there may name it.
    // Judged as handed over: a tab inside the host would otherwise hide it.
    return namesInside(app::VideoAddress::absolute(address, page.address, page.fieldText)) && !isOnTheTv(page);
}

bool PageMessageRouter::playlistPointsInside(std::string_view text, const Page& page) {
    // The TV fetches every address a playlist names: its lines, and the
    // URI of its tags (keys, maps, renditions). Each line is read as the
    // most lenient player reads it: CR, LF and CRLF end it, control
    // characters and spaces around it are dropped, tabs inside it removed.
    // Playlists name a few origins thousands of times: each is judged once,
    // and a line on the origin of the line before is not parsed again.
    // Pages post multi-MiB playlists in floods: the walk stays on plain
    // characters.
    if (isOnTheTv(page))
        return false;
    std::map<std::string, bool, std::less<>> judged;
    std::string lastOrigin;
    bool lastInside = false;
    std::string withoutTabs;
    // `plain`: the text it came from is (isPlain).
    const auto inside = [&](std::string_view named, bool plain) {
        named = plain ? named : streaming::UrlHost::trimmed(named);
        if (!plain && named.find('\t') != std::string_view::npos) {
            withoutTabs.assign(named);
            std::erase(withoutTabs, '\t');
            named = withoutTabs;
        }
        const std::size_t known = lastOrigin.size();
        if (known > 0 && named.size() >= known && std::memcmp(named.data(), lastOrigin.data(), known) == 0 &&
            (named.size() == known || named[known] == '/' || named[known] == '?' || named[known] == '#'))
            return lastInside;
        const auto host = streaming::UrlHost::named(named);
        if (!host)
            return false;
        const std::string_view origin = named.substr(0, host->originLength);
        auto found = judged.find(origin);
        if (found == judged.end())
            found = judged.emplace(origin, streaming::AddressPolicy::readHost(host->host) != Reading::Outside).first;
        lastOrigin = found->first;
        lastInside = found->second;
        return lastInside;
    };
    streaming::PlaylistLines lines(text);
    while (const auto next = lines.next()) {
        const std::string_view line = streaming::UrlHost::trimmed(streaming::PlaylistLines::content(*next));
        if (line.empty())
            continue;
        const bool plain = isPlain(line);
        // A line the walk cannot place refuses the playlist.
        if (!plain && streaming::PlaylistLines::hasBreakInside(line))
            return true;
        if (line.front() != '#') {
            if (inside(line, plain))
                return true;
            continue;
        }
        // A segment's own tag names no address.
        if (line.starts_with("#EXTINF:"))
            continue;
        for (const std::string_view uri : streaming::PlaylistLines::uriValues(line)) {
            if (inside(uri, false))
                return true;
        }
    }
    return false;
}

void PageMessageRouter::playVideo(FoundVideos& found, const std::string& address, const Page& page,
                                  Outcome& outcome, std::string_view source) const {
    std::optional<std::string> taken;
    app::FoundVideo::Kind kind = app::FoundVideo::Kind::Address;
    // Only an address is read in lower case; a playlist text may be large.
    if (streaming::UrlHost::httpScheme(address)) {
        const std::string lower = lowerCase(address);
        if (!isFetchable(lower) || !filter_.passesPlayVideo(lower) || pointsInside(address, page))
            return;
        if (contains(address, hosts_.videoSiteStreamHost) && contains(address, "pltype=adhost")) {
            found.playerUrl.reset();
            found.videoRefererUrl.reset();
            found.videos.reset();
            outcome.reloadTable = true;
            return;
        }
        taken = address;
    } else if (address.starts_with(kPlaylistStart)) {
        if (address.size() <= limits_.maxPlaylistBytes && !playlistPointsInside(address, page))
            taken = capture_(PlaylistCapture::File::Blob, address, source);
        kind = app::FoundVideo::Kind::TextPlaylist;
    } else if (address.starts_with(kDataPlaylistPrefix)) {
        taken = captureData(withoutEvery(address, kDataPlaylistPrefix), page, source);
        kind = app::FoundVideo::Kind::DataPlaylist;
    }
    if (!taken)
        return;
    found.playerUrl = *taken;
    found.videos = std::vector<app::FoundVideo>{video(kind, *taken, found, page)};
    outcome.clearSelection = true;
    outcome.clearRetryFlags = true;
    outcome.reloadTable = true;
}

std::optional<std::string> PageMessageRouter::captureData(std::string_view encoded, const Page& page,
                                                          std::string_view source) const {
    // Four characters give three bytes: longer texts decode past the cap.
    if (encoded.size() / 4 * 3 > limits_.maxPlaylistBytes + 2)
        return std::nullopt;
    const auto bytes = decodeStrictBase64(encoded);
    if (!bytes || bytes->empty() || bytes->size() > limits_.maxPlaylistBytes ||
        !tidelink::base::isValidUtf8(*bytes) || playlistPointsInside(*bytes, page))
        return std::nullopt;
    return capture_(PlaylistCapture::File::Data, *bytes, source);
}

void PageMessageRouter::tableOfContents(FoundVideos& found, const ScriptValue& body, const Page& page,
                                        Outcome& outcome) const {
    std::vector<app::FoundVideo> list;
    for (const auto& entry : body.entries()) {
        if (!entry || entry->empty())
            continue;
        const std::string lower = lowerCase(*entry);
        if (lower.starts_with(kDataPlaylistPrefix)) {
            if (auto address = captureData(withoutEvery(*entry, kDataPlaylistPrefix), page))
                list.push_back(video(app::FoundVideo::Kind::DataPlaylist, *address, found, page));
        } else if (isFetchable(lower) && filter_.passesTableOfContents(lower)) {
            app::FoundVideo candidate = video(app::FoundVideo::Kind::Address, *entry, found, page);
            if (!pointsInside(candidate.address, page))
                list.push_back(std::move(candidate));
        }
    }
    // A list whose first video is the one listed already is no new list.
    if (list.empty() || (found.videos && !found.videos->empty() &&
                         found.videos->front().address == list.front().address))
        return;
    found.videos = std::move(list);
    outcome.clearSelection = true;
    outcome.reloadTable = true;
}

bool PageMessageRouter::keepsFrame(const std::string& address) const {
    if (contains(address, "disqus"))
        return false;
    static constexpr std::string_view kPlayerPaths[] = {
        "/embed", "/video/", "/videoembed/", "/stream/", "/player/", "/watch/", "/services/viewer", "/player.php?id=",
    };
    const bool player = std::any_of(std::begin(kPlayerPaths), std::end(kPlayerPaths),
                                    [&](std::string_view path) { return contains(address, path); }) ||
                        contains(address, hosts_.mediaNetworkPlayerHost);
    return player || (contains(address, "/film.php?idFilm=") && !contains(address, "download"));
}

void PageMessageRouter::iframes(FoundVideos& found, const ScriptValue& body, Outcome& outcome) const {
    std::vector<std::string> kept;
    for (const auto& entry : body.entries()) {
        if (entry && !entry->empty() && keepsFrame(*entry))
            kept.push_back(*entry);
    }
    if (kept.empty())
        found.iframeList.reset();
    else
        found.iframeList = std::move(kept);
    outcome.framesChanged = true;
}

} // namespace orbelle::ui
