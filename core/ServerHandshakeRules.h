#pragma once

#include "sdk/thrift/core/PeerShareRules.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tidelink::service {

// The decisions of the accepting side of a handshake, apart from any
// socket: which response head a token verdict gets, which services a
// device on the network may reach, how a connection is judged while no
// token service judges it, and which connections may hold a handshake.
class ServerHandshakeRules {
public:
    struct Answer {
        int32_t status;
        std::string reason;
        bool operator==(const Answer&) const = default;
    };

    // SUCCESS 200 "OK"; NOT_AUTHORIZED 401 "Unauthorized";
    // INVALID_AUTHORIZATION_RECORD 401 "Invalid"; any other verdict 401
    // "Not Authenticated".
    static Answer answerFor(int32_t authResult);

    // One handshake in progress, as the admission rules see it: the peer's
    // numeric address, and whether it still waits for the peer (its TLS
    // handshake or its head); the others are being answered and end
    // without the peer's help.
    using RunningHandshake = PeerShareRules::Held;

    static bool isAccepted(int32_t status) { return status >= 200 && status <= 299; }

    // Whether a new connection from peer may start a handshake beside
    // those running: only while that peer runs fewer than perPeerCap.
    static bool mayStartHandshake(const std::vector<RunningHandshake>& running, const std::string& peer,
                                  size_t perPeerCap);

    // With running (oldest first) at or above totalCap, the handshake to
    // drop so that a newcomer from newcomerPeer can start: the oldest idle
    // one of the peer that runs the most handshakes with one idle (on a
    // tie, the peer whose oldest idle handshake is older), provided it runs
    // more than the newcomer's peer. Nothing below the cap, when none is
    // idle, or when the newcomer's peer is among the busiest.
    static std::optional<size_t> handshakeToDrop(const std::vector<RunningHandshake>& running,
                                                 const std::string& newcomerPeer, size_t totalCap);

    // Whether an accepted socket leaves the last `reserve` descriptors below
    // the process's limit free. Descriptors are handed out lowest first, so
    // one at or above the line means the ones below it are all taken. A
    // negative descriptor (no socket) is not judged.
    static bool leavesDescriptorReserve(int descriptor, uint64_t descriptorLimit, size_t reserve);

    // Services with the LOCAL access bit serve this process only (the
    // token service among them): the external servers answer them as if
    // they were not hosted here.
    static bool isReachableFromNetwork(int32_t accessLevel);

    // Without a token service only services that need no token pass;
    // others are refused as unauthenticated.
    static int32_t verdictWithoutTokenService(int32_t accessLevel);
};

} // namespace tidelink::service
