// Fuzz entry of the page scripts' messages: any frame's scripts can post
// them, so name, body and the page's address are the page's to choose. The
// router runs with the product's hosts and address filter and a real
// playlist capture, with a small playlist cap so inputs reach it.
//
// Input: a byte choosing the message name, a byte choosing the body's kind
// and the found videos before it, then the body: the text itself, or
// entries split by 0x1E (an entry starting with 0x1F is no text; for an
// object, "key=value" members). With the low bit of the second byte set,
// the first entry is the main view's address.
//
// Invariants: the found lists are never empty lists; on the video site's
// start pages all is cleared; a taken video is a web address that passes
// the filter, or the address (under a name of its own) of a playlist
// served byte for byte once cast, within the cap and (from a data
// address) UTF-8; table-of-contents
// entries and frames come from the body; an unknown name changes nothing.

#include "tests/fuzz/FuzzTargets.h"

#include "tests/fuzz/QuietLog.h"

#include "app/cast/VideoAddress.h"
#include "sdk/cpp/base/Utf8.h"
#include "sdk/cpp/base/stringex.h"
#include "streaming/PlaylistLines.h"
#include "streaming/UrlHost.h"
#include "ui/browser/found/AddressFilter.h"
#include "ui/browser/found/PageMessageRouter.h"
#include "ui/browser/found/PlaylistCapture.h"
#include "ui/browser/found/StrictBase64.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbellefuzz {

namespace {

using orbelle::app::FoundVideo;
using orbelle::app::VideoAddress;
using orbelle::streaming::PlaylistLines;
using orbelle::streaming::UrlHost;
using orbelle::ui::AddressFilter;
using orbelle::ui::FoundVideos;
using orbelle::ui::PageMessageLimits;
using orbelle::ui::PageMessageRouter;
using orbelle::ui::PlaylistCapture;
using orbelle::ui::ScriptValue;

constexpr char kServer[] = "http://192.168.1.5:8080";
constexpr char kEarlier[] = "https://earlier.example/video.mp4";
constexpr char kSeparator = '\x1e';
constexpr char kNoText = '\x1f';

struct Written {
    PlaylistCapture::File file;
    std::string text;
    std::optional<std::string> address;
};

// What the router captured during one message.
std::vector<Written>& written() {
    static std::vector<Written> list;
    return list;
}

constexpr char kServedFolder[] = "/handed/0123456789abcdef0123456789abcdef/";

PageMessageLimits limits() {
    PageMessageLimits limits;
    limits.maxPlaylistBytes = 256;
    return limits;
}

// The real capture for the whole run; the web server's names are fixed,
// and what it is handed to serve is read at once.
struct Capture {
    std::string served;
    PlaylistCapture capture{
        PlaylistCapture::Server{
            [](std::string_view path, std::string_view query) -> std::optional<std::string> {
                return kServer + std::string(path) + "?" + std::string(query);
            },
            [](const std::string& name) -> std::optional<std::string> { return kServedFolder + name; },
            [this](const std::string&, int fd) {
                served.clear();
                char buffer[4096];
                ssize_t count = 0;
                while ((count = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(served.size()))) > 0)
                    served.append(buffer, static_cast<std::size_t>(count));
                ::close(fd);
                return count == 0;
            },
            [](const std::string&) {},
        },
        [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1712345678)); }};
};

Capture& captured() {
    static Capture made;
    return made;
}

const AddressFilter& filter() {
    static const AddressFilter made;
    return made;
}

const PageMessageRouter& router() {
    static const PageMessageRouter router(
        [](PlaylistCapture::File file, std::string_view text, std::string_view source) {
            auto address = captured().capture.capture(file, text, source);
            written().push_back({file, std::string(text), address});
            return address;
        },
        PageMessageRouter::Hosts::product(), filter(), limits());
    return router;
}

std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(kSeparator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

ScriptValue body(unsigned kind, std::vector<std::string_view> parts, std::string_view rest) {
    switch (kind % 3) {
    case 0:
        return ScriptValue::text(std::string(rest));
    case 1: {
        std::vector<ScriptValue::Entry> entries;
        for (std::string_view part : parts) {
            if (part.starts_with(kNoText)) {
                entries.emplace_back(std::nullopt);
            } else {
                entries.emplace_back(std::string(part));
            }
        }
        return ScriptValue::array(std::move(entries));
    }
    default: {
        std::map<std::string, std::string> members;
        for (std::string_view part : parts) {
            const size_t equals = part.find('=');
            members[std::string(part.substr(0, equals))] =
                equals == std::string_view::npos ? std::string() : std::string(part.substr(equals + 1));
        }
        return ScriptValue::other(std::move(members));
    }
    }
}

bool sameFound(const FoundVideos& a, const FoundVideos& b) {
    return a.videos == b.videos && a.iframeList == b.iframeList && a.playerUrl == b.playerUrl &&
           a.videoRefererUrl == b.videoRefererUrl;
}

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return lower;
}

// Whether an entry of the body that passes the filter is reported under
// this address once made absolute against the page.
bool reportedInBody(const std::string& address, const ScriptValue& value, const std::string& page) {
    for (const ScriptValue::Entry& entry : value.entries()) {
        if (entry && filter().passesTableOfContents(lowerCase(*entry)) &&
            VideoAddress::absolute(*entry, page, page) == address) {
            return true;
        }
    }
    return false;
}

bool fromBody(const std::string& entry, const ScriptValue& value) {
    const auto& entries = value.entries();
    return std::find(entries.begin(), entries.end(), ScriptValue::Entry(entry)) != entries.end();
}

// Whether a capture of this message gave the address.
bool isCaptured(const std::string& address) {
    for (const Written& capture : written()) {
        if (capture.address == address) {
            return true;
        }
    }
    return false;
}

void checkCaptures() {
    for (const Written& capture : written()) {
        require(capture.text.size() <= limits().maxPlaylistBytes);
        require(capture.address && capture.address->starts_with(std::string(kServer) + kServedFolder +
                                                                 std::string(PlaylistCapture::fileName(capture.file)) +
                                                                 "?"));
        if (capture.file == PlaylistCapture::File::Data) {
            require(!capture.text.empty() && tidelink::base::isValidUtf8(capture.text));
        }
    }
    if (written().empty()) {
        return;
    }
    const Written& last = written().back();
    const auto kind =
        last.file == PlaylistCapture::File::Blob ? FoundVideo::Kind::TextPlaylist : FoundVideo::Kind::DataPlaylist;
    const auto lease = captured().capture.serve(FoundVideo{kind, *last.address, "", "", ""});
    // A lone CR reaches the TV as an LF: the lines it reads are those judged.
    require(static_cast<bool>(lease) && captured().served == PlaylistLines::withLineFeeds(last.text));
}

} // namespace

void pageMessage(const uint8_t* data, size_t size) {
    QuietLog::install();
    if (size < 2) {
        return;
    }
    written().clear();

    const auto& names = orbelle::ui::kPageMessageNames;
    const unsigned which = data[0] % (std::size(names) + 1);
    const std::string_view name = which < std::size(names) ? names[which].second : "unknownMessage";
    const unsigned flags = data[1];
    std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::vector<std::string_view> parts = split(rest);
    std::string mainView;
    if (flags & 1) {
        mainView = std::string(parts.front());
        parts.erase(parts.begin());
        rest = rest.substr(std::min(rest.size(), mainView.size() + 1));
    }
    const ScriptValue value = body((flags >> 1) & 3, parts, rest);

    FoundVideos found;
    if (flags & 0x40) {
        found.playerUrl = kEarlier;
        found.videos = std::vector<FoundVideo>{{FoundVideo::Kind::Address, kEarlier, mainView, "", kEarlier}};
    }
    if (flags & 0x80) {
        found.iframeList = std::vector<std::string>{"https://player.example/embed/1"};
    }
    const FoundVideos before = found;
    const PageMessageRouter::Page page{mainView, mainView, ""};
    const auto outcome = router().handle(found, name, value, page);

    require(!found.videos || !found.videos->empty());
    require(!found.iframeList || !found.iframeList->empty());
    if (router().isVideoSiteStartPage(mainView)) {
        require(!found.videos && !found.playerUrl && !found.videoRefererUrl && outcome.reloadTable);
        require(written().empty());
        return;
    }
    if (which == std::size(names)) {
        require(sameFound(found, before) && written().empty());
        return;
    }
    if (name == "playVideo" && found.playerUrl != before.playerUrl && found.playerUrl) {
        const std::string& taken = *found.playerUrl;
        require(found.videos->size() == 1 &&
                found.videos->front().address == VideoAddress::absolute(taken, mainView, mainView));
        require(outcome.clearSelection && outcome.clearRetryFlags && outcome.reloadTable);
        // A text body is the address; [playlist, master, master text] offers
        // the playlist or its master.
        const auto& entries = value.entries();
        const bool offered = entries.size() == 3 && entries[0] && entries[1] &&
                             (taken == *entries[0] || taken == *entries[1]);
        require(isCaptured(taken) || ((taken == value.asText() || offered) && UrlHost::httpScheme(taken) &&
                                      filter().passesPlayVideo(lowerCase(taken))));
    }
    if (name == "didFetchTableOfContents" && found.videos != before.videos) {
        for (const FoundVideo& video : *found.videos) {
            require(isCaptured(video.address) || reportedInBody(video.address, value, mainView));
        }
    }
    if (name == "iframes" && found.iframeList && found.iframeList != before.iframeList) {
        for (const std::string& frame : *found.iframeList) {
            require(fromBody(frame, value));
        }
    }
    checkCaptures();
}

std::vector<std::string> pageMessageSeeds() {
    const auto message = [](unsigned name, unsigned flags, const std::string& body) {
        return std::string(1, static_cast<char>(name)) + std::string(1, static_cast<char>(flags)) + body;
    };
    const auto data = [](const std::string& playlist) {
        return "data:application/vnd.apple.mpegurl;base64," +
               tidelink::base::base64Encode(reinterpret_cast<const uint8_t*>(playlist.data()), playlist.size());
    };
    // Names in kPageMessageNames' order; flags: bit 0 a main view address,
    // bits 1-2 the body's kind (0 and 3 text, 1 array, 2 object), bit 6 a
    // video taken before, bit 7 frames found before.
    return {
        message(3, 0, "https://cdn.example/video.mp4"),
        message(3, 0, "#EXTM3U\n#EXTINF:10,\nhttps://cdn.example/seg-1.ts\n"),
        message(3, 0, data("#EXTM3U\n#EXTINF:10,\nseg-1.ts\n")),
        message(3, 1, "https://m.youtube.com/results?q=x\x1ehttps://cdn.example/v.mp4"),
        message(0, 2, "https://cdn.example/a.mp4\x1e\x1f\x1e" + data("#EXTM3U\nb\n") +
                          "\x1e" "blob:https://x\x1ehttps://ads.example/preroll.mp4"),
        message(2, 2 | 0x80, "https://player.vimeo.com/video/1\x1ehttps://disqus.com/embed\x1e/film.php?idFilm=3"),
        message(5, 4, "frame=token-1\x1eother=x"),
        message(1, 0 | 0x40, "https://site.example/page"),
        message(4, 0, "http://site.example/referer"),
    };
}

} // namespace orbellefuzz
