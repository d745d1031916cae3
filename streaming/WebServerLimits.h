#pragma once

#include <chrono>
#include <cstddef>

namespace orbelle::streaming {

// Limits of the local web server, with the values it runs with; tests
// shrink them to reach the edges.
struct WebServerLimits {
    // Connections served at the same time; more wait for a free worker.
    size_t workers = 16;
    // Workers one address is served on at once: half of them, so that
    // whatever one host on the network does, the TV finds a free worker.
    size_t workersPerAddress = 8;
    // Connections one address holds, served or waiting; one beyond it is
    // closed at once.
    size_t connectionsPerAddress = 32;
    // Connections all addresses hold; at the cap a newcomer takes the place
    // of a waiting connection of the address that holds the most.
    size_t maxConnections = 256;
    // A whole request head must arrive within this, however it trickles:
    // from the moment a worker takes the connection up, or on a kept-alive
    // connection from the head's first byte.
    std::chrono::milliseconds headTimeout{5000};
    // A longer head is answered as the library answers one cut short (400)
    // and ends its connection.
    size_t maxHeadBytes = 64 * 1024;
    // A client that takes nothing for this long is dropped: a TV paused
    // longer reconnects with a Range.
    std::chrono::milliseconds writeTimeout{30000};
    // An idle kept-alive connection is closed after this (whole seconds).
    std::chrono::seconds keepAlive{5};
    // Bytes read from a file for each step of a response.
    size_t chunkBytes = 64 * 1024;
};

} // namespace orbelle::streaming
