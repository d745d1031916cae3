#pragma once

// The variants an HLS master playlist offers, as the quality choice lists
// them.

#include <string>
#include <vector>

namespace orbelle::app {

struct HlsVariant {
    // Empty when the playlist gives none.
    std::string resolution;
    // Decimal text as the playlist wrote it.
    std::string bandwidth;
    // Absolute; empty when the stream info's URI line is no address, or
    // names a host that may be inside the computer or the TV while the
    // master itself is not there.
    std::string url;

    // "1280x720 (2.00 Mbps)", or "2.00 Mbps" without a resolution.
    std::string description() const;
    // Two variants are the same button when they read the same.
    bool operator==(const HlsVariant& other) const { return description() == other.description(); }
};

class HlsMasterPlaylist {
public:
    // The variants of the playlist text read from playlistUrl, lowest
    // bandwidth first; of variants that read the same the last stays. The
    // lines are split as players split them (PlaylistLines), and a
    // variant's URI line is the first after its stream info that is neither
    // blank nor a tag. It is joined to the playlist's address by the found
    // videos' rule (VideoAddress::resolve): relative lines start from its
    // folder.
    static std::vector<HlsVariant> variants(const std::string& text, const std::string& playlistUrl);
};

} // namespace orbelle::app
