#pragma once

#include <string>

namespace orbelle::streaming {

// How a relay presents itself to an origin: the browser's user agent and
// the page the video was found on. The proxy's hand-out records it with
// the origin it hands out; every relay to that origin sends it.
struct RelayContext {
    // Sent as "Referer", and its scheme and host as "Origin"; empty, or
    // holding a control character: neither.
    std::string referer;
    // Sent as "User-Agent".
    std::string userAgent;

    bool operator==(const RelayContext&) const = default;
};

} // namespace orbelle::streaming
