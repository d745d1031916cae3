#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbelle::ui {

// A playlist the page's player loaded, with the master playlist its frame
// loaded last (none when master is empty).
struct LoadedPlaylist {
    std::string address;
    std::string master;
    // The master's text with every URI absolute.
    std::string masterText;
};

// Which address a loaded playlist offers: a master stands for the
// renditions it names (the same video), so a variant, audio or subtitles
// playlist of a loaded master offers the master and never itself.
class PlaylistOffer {
public:
    // The address to offer, or none when it is the one offered already.
    static std::optional<std::string> choose(const LoadedPlaylist& loaded, std::string_view offered);
    // The addresses a master names: variant and I-frame streams and
    // EXT-X-MEDIA renditions.
    static std::vector<std::string> named(std::string_view masterText);
};

} // namespace orbelle::ui
