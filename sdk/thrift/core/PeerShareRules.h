#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tidelink::service {

// How a server that other devices reach shares its connections and its
// workers between them, apart from any socket. One peer (one network
// address) holds a few connections at most. A free worker serves the
// waiting peer with the fewest requests in progress, and of those the one
// whose turn is longest past (a peer never served first). At the total cap
// a newcomer takes the place of a waiting connection of a peer that holds
// the most, the one whose peer had its turn last. A peer's turns are
// counted by its address, so one that comes back on a new connection is
// not new.
class PeerShareRules {
public:
    // One connection a server holds, oldest first.
    struct Held {
        // The peer's address.
        std::string peer;
        // Not being served: waiting for the peer (for its head or its next
        // request) or for a worker; the others end without the peer's help.
        bool idle;
        // When its peer last had a request served: a number that grows
        // with every request served; 0 for never.
        uint64_t lastTurn = 0;
    };

    // A request waiting for a worker, in arrival order.
    struct Waiting {
        std::string peer;
        uint64_t lastTurn = 0;
    };

    // Whether peer may hold one more connection beside `held`: only while
    // it holds fewer than perPeerCap.
    static bool mayHold(const std::vector<Held>& held, const std::string& peer, size_t perPeerCap);

    // With `held` at or above totalCap, the connection to drop so that a
    // newcomer from newcomerPeer can be held: of the idle connections of
    // the peers that hold the most connections with one idle, the one
    // whose peer had its turn last, and of those the oldest; provided its
    // peer holds more than the newcomer's. Nothing below the cap, when none
    // is idle, or when the newcomer's peer is among those that hold the
    // most.
    static std::optional<size_t> connectionToDrop(const std::vector<Held>& held, const std::string& newcomerPeer,
                                                  size_t totalCap);

    // The request a free worker takes: of the peers serving fewer than
    // perPeerBudget requests, the one with the fewest in progress, then the
    // one whose turn is longest past, then the earliest request. An empty
    // peer (a caller in this process) has no budget. Nothing when every
    // waiting peer is at its budget.
    static std::optional<size_t> nextRequest(const std::vector<Waiting>& waiting,
                                             const std::map<std::string, size_t>& inProgress, size_t perPeerBudget);
};

} // namespace tidelink::service
