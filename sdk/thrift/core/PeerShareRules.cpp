/*
 * Applies the selection rules to plain snapshots. Per-peer counts are worked out again from the
 * vectors on every call, no state is kept between calls, and callers act on the index returned.
 */
#include "sdk/thrift/core/PeerShareRules.h"

#include <algorithm>

namespace tidelink::service {

bool PeerShareRules::mayHold(const std::vector<Held>& held, const std::string& peer, size_t perPeerCap) {
    size_t fromPeer = 0;
    for (const Held& connection : held) {
        fromPeer += connection.peer == peer ? 1 : 0;
    }
    // With a perPeerCap of 0 every call returns false; a peer holding 2 connections under a cap of
    // 2 also gets false.
    return fromPeer < perPeerCap;
}

std::optional<size_t> PeerShareRules::connectionToDrop(const std::vector<Held>& held, const std::string& newcomerPeer,
                                                       size_t totalCap) {
    if (held.size() < totalCap) {
        return std::nullopt;
    }
    std::map<std::string, size_t> counts;
    for (const Held& connection : held) {
        ++counts[connection.peer];
    }
    // The most connections a peer with an idle one holds.
    size_t most = 0;
    for (const Held& connection : held) {
        if (connection.idle) {
            most = std::max(most, counts[connection.peer]);
        }
    }
    auto newcomer = counts.find(newcomerPeer);
    const size_t newcomerCount = newcomer == counts.end() ? 0 : newcomer->second;
    // Example at a cap of 4 with held peers A, A, A(idle), B(idle): most is 3. A newcomer from B,
    // which holds 1, gets the idle A connection; a newcomer from A gets nothing.
    if (most == 0 || most <= newcomerCount) {
        return std::nullopt;
    }
    std::optional<size_t> chosen;
    for (size_t i = 0; i < held.size(); ++i) {
        if (!held[i].idle || counts[held[i].peer] != most) {
            continue;
        }
        // Strictly greater keeps the earliest index when lastTurn is equal, so the oldest
        // connection wins the tie.
        if (!chosen || held[i].lastTurn > held[*chosen].lastTurn) {
            chosen = i;
        }
    }
    return chosen;
}

std::optional<size_t> PeerShareRules::nextRequest(const std::vector<Waiting>& waiting,
                                                  const std::map<std::string, size_t>& inProgress,
                                                  size_t perPeerBudget) {
    std::optional<size_t> chosen;
    size_t chosenLoad = 0;
    for (size_t i = 0; i < waiting.size(); ++i) {
        auto found = inProgress.find(waiting[i].peer);
        const size_t load = found == inProgress.end() ? 0 : found->second;
        // An empty peer skips the budget check altogether, so it stays eligible however many of
        // its requests are in progress.
        if (!waiting[i].peer.empty() && load >= perPeerBudget) {
            continue;
        }
        // The strict comparisons keep the earlier index when load and lastTurn both tie, so
        // arrival order settles the last tie.
        if (!chosen || load < chosenLoad || (load == chosenLoad && waiting[i].lastTurn < waiting[*chosen].lastTurn)) {
            chosen = i;
            chosenLoad = load;
        }
    }
    return chosen;
}

} // namespace tidelink::service
