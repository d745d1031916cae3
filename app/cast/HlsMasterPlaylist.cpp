#include "app/cast/HlsMasterPlaylist.h"

#include "app/cast/VideoAddress.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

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

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    const bool crlf = text.find("\r\n") != std::string::npos;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = crlf ? text.find("\r\n", start) : text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + (crlf ? 2 : 1);
    }
}

std::string trimmed(const std::string& line) {
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return line.substr(first, line.find_last_not_of(" \t") - first + 1);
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
    std::vector<HlsVariant> list;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = trimmed(lines[i]);
        if (line.find("BANDWIDTH") == std::string::npos)
            continue;
        HlsVariant variant;
        std::string group;
        const bool hasBandwidth = lastGroup(line, "BANDWIDTH=", numberAt, group);
        if (hasBandwidth) {
            if (i + 1 >= lines.size())
                continue;
            variant.bandwidth = group;
            variant.url = VideoAddress::resolve(lines[i + 1], playlistUrl, {});
            if (!VideoAddress::isUrl(variant.url))
                variant.url.clear();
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
