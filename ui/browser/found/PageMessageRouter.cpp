#include "ui/browser/found/PageMessageRouter.h"

#include "app/base/ProductAddresses.h"
#include "app/cast/VideoAddress.h"
#include "streaming/AddressPolicy.h"
#include "ui/browser/base/AddressRules.h"
#include "ui/browser/found/PlaylistOffer.h"
#include "ui/browser/found/StrictBase64.h"
#include "sdk/cpp/base/HeaderValue.h"
#include "sdk/cpp/base/Utf8.h"

#include <algorithm>
#include <cctype>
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
    return body.isText() && body.asText().starts_with("http") && tidelink::base::isHeaderValue(body.asText());
}

// The scheme and authority of an address that names its host
// ("scheme://..." or "//...", which the TV reads on http): all that
// decides where it points. Empty for any other text.
std::string_view originOf(std::string_view text) {
    if (!text.starts_with("//")) {
        const std::size_t separator = text.find("://");
        if (separator == std::string_view::npos || separator == 0 ||
            !std::isalpha(static_cast<unsigned char>(text[0])) ||
            !std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(separator), [](unsigned char c) {
                return std::isalnum(c) || c == '+' || c == '-' || c == '.';
            }))
            return {};
    }
    const std::size_t authority = text.find("//") + 2;
    return text.substr(0, std::min(text.find_first_of("/?#", authority), text.size()));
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
    if (entries.size() != 3 || !entries[0] || !entries[1] || !entries[2] || !entries[0]->starts_with("http"))
        return std::nullopt;
    return PlaylistOffer::choose({*entries[0], *entries[1], *entries[2]}, found.playerUrl.value_or(""));
}

bool PageMessageRouter::pointsInside(const std::string& address, const Page& page) {
    // The TV would fetch its own loopback; only a page there may name it.
    // Judged as handed over: a tab inside the host would otherwise hide it.
    const std::string host = AddressRules::hostOf(app::VideoAddress::absolute(address, page.address, page.fieldText));
    return streaming::AddressPolicy::isInternalHost(host) &&
           !streaming::AddressPolicy::isInternalHost(AddressRules::hostOf(page.address));
}

bool PageMessageRouter::playlistPointsInside(std::string_view text, const Page& page) {
    // The TV fetches every address a playlist names: its lines, and the
    // URI of its tags (keys, maps, renditions). Playlists name a few
    // origins thousands of times: each is judged once, and a line on the
    // origin of the line before is not parsed again. Pages post multi-MiB
    // playlists in floods: the walk stays on plain characters.
    std::map<std::string, bool, std::less<>> judged;
    std::string lastOrigin;
    bool lastInside = false;
    const auto inside = [&](std::string_view named) {
        const std::string_view origin = originOf(named);
        if (origin.empty())
            return false;
        auto found = judged.find(origin);
        if (found == judged.end()) {
            std::string address = origin.starts_with("//") ? "http:" + std::string(origin) : std::string(origin);
            // The TV reads a line's scheme in any case: "HTTPS://" names a
            // host, never a path on the page's.
            std::transform(address.begin(), address.begin() + static_cast<std::ptrdiff_t>(address.find(':')),
                           address.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            found = judged.emplace(origin, pointsInside(address, page)).first;
        }
        lastOrigin = found->first;
        lastInside = found->second;
        return lastInside;
    };
    const char* cursor = text.data();
    const char* const textEnd = cursor + text.size();
    while (cursor < textEnd) {
        const void* newline = std::memchr(cursor, '\n', static_cast<std::size_t>(textEnd - cursor));
        const char* last = newline ? static_cast<const char*>(newline) : textEnd;
        const char* first = cursor;
        cursor = last + 1;
        while (first < last && (*first == ' ' || *first == '\t'))
            ++first;
        while (last > first && (last[-1] == '\r' || last[-1] == ' ' || last[-1] == '\t'))
            --last;
        const auto length = static_cast<std::size_t>(last - first);
        if (length == 0)
            continue;
        if (*first != '#') {
            const std::size_t known = lastOrigin.size();
            const bool sameOrigin = known > 0 && length >= known && std::memcmp(first, lastOrigin.data(), known) == 0 &&
                                    (length == known || first[known] == '/' || first[known] == '?' ||
                                     first[known] == '#');
            if (sameOrigin ? lastInside : inside(std::string_view(first, length)))
                return true;
            continue;
        }
        // A segment's own tag names no address.
        constexpr std::string_view kSegmentTag = "#EXTINF:";
        if (length >= kSegmentTag.size() && std::memcmp(first, kSegmentTag.data(), kSegmentTag.size()) == 0)
            continue;
        const std::string_view line(first, length);
        constexpr std::string_view kUri = "URI=\"";
        for (std::size_t at = line.find(kUri); at != std::string_view::npos; at = line.find(kUri, at + 1)) {
            const std::size_t start = at + kUri.size();
            if (inside(line.substr(start, line.find('"', start) - start)))
                return true;
        }
    }
    return false;
}

void PageMessageRouter::playVideo(FoundVideos& found, const std::string& address, const Page& page,
                                  Outcome& outcome) const {
    std::optional<std::string> taken;
    app::FoundVideo::Kind kind = app::FoundVideo::Kind::Address;
    // Only an address is read in lower case; a playlist text may be large.
    if (address.starts_with("http")) {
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
            taken = capture_(PlaylistCapture::File::Blob, address);
        kind = app::FoundVideo::Kind::TextPlaylist;
    } else if (address.starts_with(kDataPlaylistPrefix)) {
        taken = captureData(withoutEvery(address, kDataPlaylistPrefix), page);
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

std::optional<std::string> PageMessageRouter::captureData(std::string_view encoded, const Page& page) const {
    // Four characters give three bytes: longer texts decode past the cap.
    if (encoded.size() / 4 * 3 > limits_.maxPlaylistBytes + 2)
        return std::nullopt;
    const auto bytes = decodeStrictBase64(encoded);
    if (!bytes || bytes->empty() || bytes->size() > limits_.maxPlaylistBytes ||
        !tidelink::base::isValidUtf8(*bytes) || playlistPointsInside(*bytes, page))
        return std::nullopt;
    return capture_(PlaylistCapture::File::Data, *bytes);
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
