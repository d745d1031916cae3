/*
 * Holds the accepting side's decisions as static functions over plain values: the status and
 * reason for a token verdict, whether a service is reachable from the network, the verdict when no
 * token service is present, the descriptor reserve, and handshake admission, which defers to
 * PeerShareRules.
 */
#include "core/ServerHandshakeRules.h"

#include "interfaces/authrecords/authrecords_types.h"
#include "interfaces/core/core_types.h"

namespace tidelink::service {

namespace {
// GUEST, FAMILY and ACCOUNT: levels that a token must prove.
constexpr int32_t kPrivateAccessBits = AccessLevel::GUEST | AccessLevel::FAMILY | AccessLevel::ACCOUNT;
} // namespace

// The mapping is fixed by code, so results differ only in status and reason text.
ServerHandshakeRules::Answer ServerHandshakeRules::answerFor(int32_t authResult) {
    switch (authResult) {
    case AuthResultCode::SUCCESS:
        return {200, "OK"};
    case AuthResultCode::NOT_AUTHORIZED:
        return {401, "Unauthorized"};
    case AuthResultCode::INVALID_AUTHORIZATION_RECORD:
        return {401, "Invalid"};
    default:
        return {401, "Not Authenticated"};
    }
}

// Any service with the LOCAL bit set is hidden from the network, whatever other bits it carries.
bool ServerHandshakeRules::isReachableFromNetwork(int32_t accessLevel) {
    return (accessLevel & AccessLevel::LOCAL) == 0;
}

int32_t ServerHandshakeRules::verdictWithoutTokenService(int32_t accessLevel) {
    // A level with none of the GUEST, FAMILY or ACCOUNT bits passes; one with any of them is
    // refused as having no authorization record.
    return (accessLevel & kPrivateAccessBits) == 0 ? AuthResultCode::SUCCESS : AuthResultCode::NO_AUTHORIZATION_RECORD;
}

bool ServerHandshakeRules::leavesDescriptorReserve(int descriptor, uint64_t descriptorLimit, size_t reserve) {
    if (descriptor < 0) {
        return true;
    }
    // The sum is taken in uint64_t, so a large reserve cannot wrap an int. Example: fd 1000,
    // reserve 256, limit 1024: 1256 ≥ 1024, so the descriptor falls in the reserve.
    return static_cast<uint64_t>(descriptor) + reserve < descriptorLimit;
}

bool ServerHandshakeRules::mayStartHandshake(const std::vector<RunningHandshake>& running, const std::string& peer,
                                             size_t perPeerCap) {
    return PeerShareRules::mayHold(running, peer, perPeerCap);
}

std::optional<size_t> ServerHandshakeRules::handshakeToDrop(const std::vector<RunningHandshake>& running,
                                                            const std::string& newcomerPeer, size_t totalCap) {
    return PeerShareRules::connectionToDrop(running, newcomerPeer, totalCap);
}

} // namespace tidelink::service
