#pragma once

#include <chrono>
#include <cstddef>

namespace orbelle::streaming {

// Every cap and time-out of the stream proxy; tests shrink them.
struct ProxyLimits {
    // Request head.
    size_t maxLineBytes = 8 * 1024;
    size_t maxHeadBytes = 64 * 1024;
    size_t maxHeadLines = 100;
    std::chrono::milliseconds lineTimeout{30'000};
    // Granted once per line when the line is still incomplete at lineTimeout.
    std::chrono::milliseconds lineExtension{20'000};
    std::chrono::milliseconds headTimeout{120'000};

    // Connections are closed at accept beyond these.
    size_t maxConnections = 64;
    size_t maxConnectionsPerPeer = 16;
    // Beyond this a request gets 503.
    size_t maxRelays = 32;
    // Origins a run may fetch from (handed out or met in a relayed playlist).
    size_t maxOrigins = 1024;

    // Upstream.
    std::chrono::seconds connectTimeout{60};
    // A transfer slower than one byte per second for this long fails (the
    // TV's reply, if begun, is cut): an idle limit, not a cap on the length
    // of a stream.
    std::chrono::seconds lowSpeedTime{60};
    long maxRedirects = 10;
    size_t maxPlaylistBytes = 8 * 1024 * 1024;

    // Back-pressure: a relay's transfer pauses once this many writes, or
    // this many bytes, are queued on the TV's connection (libcurl hands
    // over up to 256 KiB at a time; what the socket takes at once is not
    // queued; the socket's own buffer holds more), and goes on once both
    // are down to the resume figures (not at the next write, which would
    // pause it again). A short queue is still in the cache when written.
    size_t backPressureWrites = 501;
    size_t backPressureBytes = 1024 * 1024;
    size_t backPressureResumeWrites = 250;
    size_t backPressureResumeBytes = 512 * 1024;
};

} // namespace orbelle::streaming
