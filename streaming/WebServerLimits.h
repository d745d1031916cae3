#pragma once

#include <chrono>
#include <cstddef>

namespace orbelle::streaming {

// Limits of the local web server, with the values it runs with; tests
// shrink them to reach the edges.
struct WebServerLimits {
    // Connections served at the same time; more wait for a free worker.
    size_t workers = 16;
    // Workers one address is served on at once: half of them, so that one
    // host on the network leaves the others room.
    size_t workersPerAddress = 8;
    // Workers beside those that serve only the favoured peers (the TV the
    // program casts to), which also go first on every worker: however many
    // hosts hold the others, the TV's requests find one free at once.
    size_t reservedWorkers = 4;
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
    // A client may keep its worker waiting this long in all for each
    // chunkBytes it takes, over every answer on its connection: one that
    // reads slower (64 KiB in 30 s is 17 kbit/s, below any video or music a
    // TV plays at its pace) is dropped mid-body, and so is a TV paused
    // longer, which reconnects with a Range.
    std::chrono::milliseconds writeTimeout{30000};
    // An idle kept-alive connection is closed after this (whole seconds).
    std::chrono::seconds keepAlive{5};
    // Bytes read from a file for each step of a response.
    size_t chunkBytes = 64 * 1024;
};

} // namespace orbelle::streaming
