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

constexpr std::string_view kStreamInfo = "#EXT-X-STREAM-INF:";

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The value of the attribute named exactly `name` in the attribute list of
// the stream info the line holds (the last when it is named twice), without
// the quotes of a quoted one; none without one. Names are read without the
// blanks around them, and a comma inside quotes belongs to its value, as
// players read them.
std::optional<std::string_view> attribute(std::string_view line, std::string_view name) {
    const std::size_t tag = line.find(kStreamInfo);
    if (tag == std::string_view::npos)
        return std::nullopt;
    const std::string_view list = line.substr(tag + kStreamInfo.size());
    std::optional<std::string_view> found;
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t equals = list.find_first_of("=,", at);
        if (equals == std::string_view::npos)
            break;
        if (list[equals] == ',') {
            at = equals + 1;
            continue;
        }
        const std::string_view key = trimmed(list.substr(at, equals - at));
        std::size_t from = equals + 1;
        std::size_t end = list.find(',', from);
        if (from < list.size() && list[from] == '"') {
            ++from;
            const std::size_t quote = list.find('"', from);
            end = quote;
            at = quote == std::string_view::npos ? list.size() : list.find(',', quote);
        } else {
            at = end;
        }
        if (key == name)
            found = list.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
        at = at == std::string_view::npos ? list.size() : at + 1;
    }
    return found;
}

std::size_t digitsAt(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    return end - at;
}

// The "<digits>" a value begins with; none when it does not.
std::optional<std::string> leadingNumber(std::optional<std::string_view> value) {
    if (!value || digitsAt(*value, 0) == 0)
        return std::nullopt;
    return std::string(value->substr(0, digitsAt(*value, 0)));
}

// The "<digits>x<digits>" a value begins with; none when it does not.
std::optional<std::string> leadingSize(std::optional<std::string_view> value) {
    if (!value)
        return std::nullopt;
    const std::size_t width = digitsAt(*value, 0);
    if (width == 0 || width >= value->size() || (*value)[width] != 'x')
        return std::nullopt;
    const std::size_t height = digitsAt(*value, width + 1);
    if (height == 0)
        return std::nullopt;
    return std::string(value->substr(0, width + 1 + height));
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

// Where the host a URL names lies as written, read as the most lenient
// player reads it (without the spaces around it and the tabs inside); none
// when it names none.
std::optional<Reading> writtenReading(std::string_view url) {
    std::string address(streaming::UrlHost::trimmed(url));
    std::erase(address, '\t');
    const auto named = streaming::UrlHost::named(address);
    if (!named)
        return std::nullopt;
    return streaming::AddressPolicy::readHost(named->host);
}

// The URL's origin as the most lenient player reads it; none when it
// cannot be placed.
std::optional<std::string> originOf(std::string_view url) {
    std::string address(streaming::UrlHost::trimmed(url));
    std::erase(address, '\t');
    return streaming::UrlHost::origin(address);
}

// It may be inside the computer or the TV as written, or cannot be placed.
bool namesHostNotOutside(std::string_view url) {
    const auto reading = writtenReading(url);
    return reading && *reading != Reading::Outside;
}

// The variant address that the line after a stream-info line gives: none
// for a line players may split elsewhere, or, unless the master itself is
// written inside (as a page there may name such videos), for one naming a
// host not outside, as written or as resolved. One on the master's own
// origin goes where the master goes, whatever its host resolves to here.
std::string variantAddress(const std::string& line, const std::string& playlistUrl, bool masterInside,
                           const std::optional<std::string>& masterOrigin, const HlsMasterPlaylist::Placement& place) {
    if (streaming::PlaylistLines::hasBreakInside(line) || (!masterInside && namesHostNotOutside(line)))
        return {};
    std::string url = VideoAddress::resolve(line, playlistUrl, {});
    if (!VideoAddress::isUrl(url))
        return {};
    if (masterInside || (masterOrigin && originOf(url) == masterOrigin))
        return url;
    return place(url) == Reading::Outside ? url : std::string();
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

std::vector<HlsVariant> HlsMasterPlaylist::variants(const std::string& text, const std::string& playlistUrl,
                                                    const Placement& place) {
    const std::vector<std::string> lines = splitLines(text);
    // Only as written: a master that merely resolves inside, or lies on
    // this machine's LAN address or a TV's, is judged like any site's.
    const bool masterInside = writtenReading(playlistUrl) == Reading::Inside;
    const std::optional<std::string> masterOrigin = originOf(playlistUrl);
    std::vector<HlsVariant> list;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = trimmed(lines[i]);
        if (line.find("BANDWIDTH") == std::string_view::npos)
            continue;
        HlsVariant variant;
        const auto bandwidth = leadingNumber(attribute(line, "BANDWIDTH"));
        if (bandwidth) {
            const std::size_t uri = uriLineAfter(lines, i);
            if (uri >= lines.size())
                continue;
            variant.bandwidth = *bandwidth;
            variant.url = variantAddress(lines[uri], playlistUrl, masterInside, masterOrigin, place);
        }
        if (const auto resolution = leadingSize(attribute(line, "RESOLUTION"))) {
            variant.resolution = *resolution;
            list.erase(std::remove(list.begin(), list.end(), variant), list.end());
            list.push_back(variant);
        } else if (bandwidth) {
            list.push_back(variant);
        }
    }
    std::stable_sort(list.begin(), list.end(), [](const HlsVariant& a, const HlsVariant& b) {
        return bandwidthValue(a.bandwidth) < bandwidthValue(b.bandwidth);
    });
    return list;
}

} // namespace orbelle::app
