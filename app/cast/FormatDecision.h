#pragma once

// How a found video goes to the TV: as it is, after asking its server
// whether it is an HLS playlist, or as an HLS stream; and whether the
// stream proxy must relay it.

#include "app/base/ProductAddresses.h"

#include <string>

namespace orbelle::app {

class FormatDecision {
public:
    enum class Path {
        Direct,
        // Direct unless the HLS probe says it is a playlist.
        Probe,
        Hls,
    };

    // By the address's words alone (case-sensitive).
    static Path byAddress(const std::string& address);
    // The video's host, and the page's video referer text.
    static bool needsProxy(const std::string& videoHost, const std::string& videoReferer,
                           const product::VideoHosts& hosts);
    // The probe's answer: only this MIME type, in any letter case, is a playlist.
    static bool isPlaylistType(const std::string& contentType);
};

} // namespace orbelle::app
