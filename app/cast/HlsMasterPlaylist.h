#pragma once

// The variants an HLS master playlist offers, as the quality choice lists
// them.

#include "streaming/AddressPolicy.h"

#include <functional>
#include <string>
#include <vector>

namespace orbelle::app {

struct HlsVariant {
    // Empty when the playlist gives none.
    std::string resolution;
    // Decimal text as the playlist wrote it.
    std::string bandwidth;
    // Absolute; empty when the stream info's URI line is no address, or
    // names a host that may be inside the computer or a TV, as written or
    // as resolved, while the master itself is not written there. One on
    // the master's own origin (scheme, host, port) is judged as the master
    // is: it goes to the TV as the master would.
    std::string url;

    // "1280x720 (2.00 Mbps)", or "2.00 Mbps" without a resolution.
    std::string description() const;
    // Two variants are the same button when they read the same.
    bool operator==(const HlsVariant& other) const { return description() == other.description(); }
};

class HlsMasterPlaylist {
public:
    // Where the host of an absolute URL lies, as written and as resolved
    // (AddressPolicy::place).
    using Placement = std::function<streaming::AddressPolicy::Reading(const std::string& url)>;

    // The variants of the playlist text read from playlistUrl, lowest
    // bandwidth first; of variants that read the same the last stays. The
    // lines are split as players split them (PlaylistLines), a stream
    // info's attributes are read by their own names (BANDWIDTH, not the
    // tail of AVERAGE-BANDWIDTH, nor a quoted value's text), and a
    // variant's URI line is the first after its stream info that is neither
    // blank nor a tag. It is joined to the playlist's address by the found
    // videos' rule (VideoAddress::resolve): relative lines start from its
    // folder, and a line naming an http or https address, its scheme in any
    // letter case, is that address.
    static std::vector<HlsVariant> variants(const std::string& text, const std::string& playlistUrl,
                                            const Placement& place);
};

} // namespace orbelle::app
