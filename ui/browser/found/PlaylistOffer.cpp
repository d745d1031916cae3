/*
 * Lists the addresses a master playlist's text names and uses them to map a loaded playlist to
 * what should be offered. named walks the lines once: a tag line arms or reads a URI, and a plain
 * line is taken only when the tag before it armed it. choose swaps a loaded rendition for its
 * master when the master is it or names it, then compares the result with the address already
 * offered.
 */
#include "ui/browser/found/PlaylistOffer.h"

#include "streaming/PlaylistLines.h"
#include "streaming/UrlHost.h"

#include <algorithm>

namespace orbelle::ui {
namespace {

// The value of URI="..." in a tag's attribute list; none without one.
std::optional<std::string_view> uriAttribute(std::string_view line) {
    constexpr std::string_view kUri = "URI=\"";
    for (std::size_t at = line.find(kUri); at != std::string_view::npos; at = line.find(kUri, at + 1)) {
        // Not the tail of another attribute's name.
        if (at > 0 && line[at - 1] != ',' && line[at - 1] != ':')
            continue;
        const std::size_t from = at + kUri.size();
        const std::size_t end = line.find('"', from);
        // An unclosed quote ends the search with none; a later URI= on the line is not tried.
        if (end == std::string_view::npos)
            return std::nullopt;
        return line.substr(from, end - from);
    }
    return std::nullopt;
}

} // namespace

std::vector<std::string> PlaylistOffer::named(std::string_view masterText) {
    std::vector<std::string> addresses;
    // Set by a stream-info tag and consumed by the next plain line; blank lines and other tags
    // between them leave it set.
    bool streamNext = false;
    streaming::PlaylistLines lines(masterText);
    while (const auto next = lines.next()) {
        const std::string_view line = streaming::UrlHost::trimmed(streaming::PlaylistLines::content(*next));
        if (line.empty())
            continue;
        if (line.front() != '#') {
            if (streamNext)
                addresses.emplace_back(line);
            // A plain line with no stream-info tag before it, such as a media segment, is dropped
            // and clears the flag.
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
