#include "ui/browser/found/PlaylistOffer.h"

#include <algorithm>

namespace orbelle::ui {
namespace {

std::string_view trimmed(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    return line;
}

// The value of URI="..." in a tag's attribute list; none without one.
std::optional<std::string_view> uriAttribute(std::string_view line) {
    constexpr std::string_view kUri = "URI=\"";
    for (std::size_t at = line.find(kUri); at != std::string_view::npos; at = line.find(kUri, at + 1)) {
        // Not the tail of another attribute's name.
        if (at > 0 && line[at - 1] != ',' && line[at - 1] != ':')
            continue;
        const std::size_t from = at + kUri.size();
        const std::size_t end = line.find('"', from);
        if (end == std::string_view::npos)
            return std::nullopt;
        return line.substr(from, end - from);
    }
    return std::nullopt;
}

} // namespace

std::vector<std::string> PlaylistOffer::named(std::string_view masterText) {
    std::vector<std::string> addresses;
    bool streamNext = false;
    std::size_t from = 0;
    while (from <= masterText.size()) {
        std::size_t end = masterText.find('\n', from);
        if (end == std::string_view::npos)
            end = masterText.size();
        const std::string_view line = trimmed(masterText.substr(from, end - from));
        from = end + 1;
        if (line.empty())
            continue;
        if (line.front() != '#') {
            if (streamNext)
                addresses.emplace_back(line);
            streamNext = false;
            continue;
        }
        if (line.starts_with("#EXT-X-STREAM-INF:")) {
            streamNext = true;
        } else if (line.starts_with("#EXT-X-MEDIA:") || line.starts_with("#EXT-X-I-FRAME-STREAM-INF:")) {
            if (auto uri = uriAttribute(line))
                addresses.emplace_back(*uri);
        }
    }
    return addresses;
}

std::optional<std::string> PlaylistOffer::choose(const LoadedPlaylist& loaded, std::string_view offered) {
    std::string address = loaded.address;
    if (!loaded.master.empty()) {
        const auto names = named(loaded.masterText);
        if (loaded.address == loaded.master || std::find(names.begin(), names.end(), loaded.address) != names.end())
            address = loaded.master;
    }
    if (address == offered)
        return std::nullopt;
    return address;
}

} // namespace orbelle::ui
