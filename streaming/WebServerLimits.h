#pragma once

#include <chrono>
#include <cstddef>

namespace orbelle::streaming {

// Limits of the local web server, with the values it runs with; tests
// shrink them to reach the edges.
struct WebServerLimits {
    // Connections served at the same time; more wait for a free worker.
    size_t workers = 16;
    // A request head, and each read of a kept-alive connection, must arrive
    // within this.
    std::chrono::milliseconds readTimeout{5000};
    // A client that takes nothing for this long is dropped: a TV paused
    // longer reconnects with a Range.
    std::chrono::milliseconds writeTimeout{30000};
    // An idle kept-alive connection is closed after this (whole seconds).
    std::chrono::seconds keepAlive{5};
    // Bytes read from a file for each step of a response.
    size_t chunkBytes = 64 * 1024;
};

} // namespace orbelle::streaming
