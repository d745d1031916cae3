#include "app/cast/HlsMasterPlaylist.h"

#include "app/cast/VideoAddress.h"
#include "streaming/AddressPolicy.h"
#include "streaming/PlaylistLines.h"
#include "streaming/UrlHost.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace orbelle::app {
namespace {

constexpr char kStreamInfo[] = "#EXT-X-STREAM-INF";

std::size_t digitsAt(const std::string& text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    return end - at;
}

// Length of "<digits>" at `at`, 0 when none.
std::size_t numberAt(const std::string& text, std::size_t at) { return digitsAt(text, at); }

// Length of "<digits>x<digits>" at `at`, 0 when none.
std::size_t sizeAt(const std::string& text, std::size_t at) {
    const std::size_t width = digitsAt(text, at);
    if (width == 0 || at + width >= text.size() || text[at + width] != 'x')
        return 0;
    const std::size_t height = digitsAt(text, at + width + 1);
    return height == 0 ? 0 : width + 1 + height;
}

// The first group of the last match of "#EXT-X-STREAM-INF.*<key>(<value>)",
// with the greedy ".*" (so the last key of a stream-info line wins), without
// a backtracking regex over lines of any length.
bool lastGroup(const std::string& line, const std::string& key, std::size_t (*valueAt)(const std::string&, std::size_t),
               std::string& group) {
    bool found = false;
    std::size_t from = 0;
    for (;;) {
        const std::size_t info = line.find(kStreamInfo, from);
        if (info == std::string::npos)
            return found;
        const std::size_t earliest = info + sizeof kStreamInfo - 1;
        std::size_t end = std::string::npos;
        for (std::size_t at = line.rfind(key); at != std::string::npos && at >= earliest;
             at = at == 0 ? std::string::npos : line.rfind(key, at - 1)) {
            const std::size_t length = valueAt(line, at + key.size());
            if (length > 0) {
                group = line.substr(at + key.size(), length);
                end = at + key.size() + length;
                break;
            }
        }
        if (end == std::string::npos)
            return found;
        found = true;
        from = end;
    }
}

std::string trimmed(const std::string& line) {
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return line.substr(first, line.find_last_not_of(" \t") - first + 1);
}

// The lines' contents as players split them (CR, LF and CRLF each end a
// line).
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    streaming::PlaylistLines reader(text);
    while (const auto line = reader.next())
        lines.emplace_back(streaming::PlaylistLines::content(*line));
    return lines;
}

using Reading = streaming::AddressPolicy::Reading;

// Where the host a URL names lies, read as the most lenient player reads it
// (without the spaces around it and the tabs inside); none when it names
// none.
std::optional<Reading> hostReading(std::string_view url) {
    std::string address(streaming::UrlHost::trimmed(url));
    std::erase(address, '\t');
    const auto named = streaming::UrlHost::named(address);
    if (!named)
        return std::nullopt;
    return streaming::AddressPolicy::readHost(named->host);
}

// It may be inside the computer or the TV, or cannot be placed.
bool namesHostNotOutside(std::string_view url) {
    const auto reading = hostReading(url);
    return reading && *reading != Reading::Outside;
}

// The variant address that the line after a stream-info line gives: none
// for a line players may split elsewhere, or, unless the master is itself
// inside (as a page there may name such videos), for one naming a host not
// outside, as written or as resolved.
std::string variantAddress(const std::string& line, const std::string& playlistUrl, bool masterInside) {
    if (streaming::PlaylistLines::hasBreakInside(line) || (!masterInside && namesHostNotOutside(line)))
        return {};
    std::string url = VideoAddress::resolve(line, playlistUrl, {});
    if (!VideoAddress::isUrl(url) || (!masterInside && namesHostNotOutside(url)))
        return {};
    return url;
}


// The index of the URI line a stream-info line at `at` names, as players
// read it: the next line that is neither blank nor a tag or comment.
std::size_t uriLineAfter(const std::vector<std::string>& lines, std::size_t at) {
    std::size_t next = at + 1;
    while (next < lines.size() && (trimmed(lines[next]).empty() || trimmed(lines[next]).starts_with('#')))
        ++next;
    return next;
}

long long bandwidthValue(const std::string& text) {
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return errno == ERANGE ? LLONG_MAX : value;
}

} // namespace

std::string HlsVariant::description() const {
    const double mbps = static_cast<double>(std::strtof(bandwidth.c_str(), nullptr) / 1000.0f / 1000.0f);
    char rate[64];
    std::snprintf(rate, sizeof rate, "%.2f Mbps", mbps);
    return resolution.empty() ? std::string(rate) : resolution + " (" + rate + ")";
}

std::vector<HlsVariant> HlsMasterPlaylist::variants(const std::string& text, const std::string& playlistUrl) {
    const std::vector<std::string> lines = splitLines(text);
    const bool masterInside = hostReading(playlistUrl) == Reading::Inside;
    std::vector<HlsVariant> list;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = trimmed(lines[i]);
        if (line.find("BANDWIDTH") == std::string::npos)
            continue;
        HlsVariant variant;
        std::string group;
        const bool hasBandwidth = lastGroup(line, "BANDWIDTH=", numberAt, group);
        if (hasBandwidth) {
            const std::size_t uri = uriLineAfter(lines, i);
            if (uri >= lines.size())
                continue;
            variant.bandwidth = group;
            variant.url = variantAddress(lines[uri], playlistUrl, masterInside);
        }
        if (lastGroup(line, "RESOLUTION=", sizeAt, group)) {
            variant.resolution = group;
            list.erase(std::remove(list.begin(), list.end(), variant), list.end());
            list.push_back(variant);
        } else if (hasBandwidth) {
            list.push_back(variant);
        }
    }
    std::stable_sort(list.begin(), list.end(), [](const HlsVariant& a, const HlsVariant& b) {
        return bandwidthValue(a.bandwidth) < bandwidthValue(b.bandwidth);
    });
    return list;
}

} // namespace orbelle::app
