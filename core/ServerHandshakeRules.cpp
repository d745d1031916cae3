#include "core/ServerHandshakeRules.h"

#include "interfaces/authrecords/authrecords_types.h"
#include "interfaces/core/core_types.h"

#include <map>

namespace tidelink::service {

namespace {
// GUEST, FAMILY and ACCOUNT: levels that a token must prove.
constexpr int32_t kPrivateAccessBits = AccessLevel::GUEST | AccessLevel::FAMILY | AccessLevel::ACCOUNT;
} // namespace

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

bool ServerHandshakeRules::isReachableFromNetwork(int32_t accessLevel) {
    return (accessLevel & AccessLevel::LOCAL) == 0;
}

int32_t ServerHandshakeRules::verdictWithoutTokenService(int32_t accessLevel) {
    return (accessLevel & kPrivateAccessBits) == 0 ? AuthResultCode::SUCCESS : AuthResultCode::NO_AUTHORIZATION_RECORD;
}

bool ServerHandshakeRules::mayStartHandshake(const std::vector<RunningHandshake>& running, const std::string& peer,
                                             size_t perPeerCap) {
    size_t fromPeer = 0;
    for (const auto& handshake : running) {
        fromPeer += handshake.peer == peer ? 1 : 0;
    }
    return fromPeer < perPeerCap;
}

std::optional<size_t> ServerHandshakeRules::handshakeToDrop(const std::vector<RunningHandshake>& running,
                                                            const std::string& newcomerPeer, size_t totalCap) {
    if (running.size() < totalCap) {
        return std::nullopt;
    }
    struct PeerLoad {
        size_t count = 0;
        std::optional<size_t> oldestIdle;
    };
    std::map<std::string, PeerLoad> loads;
    for (size_t i = 0; i < running.size(); ++i) {
        PeerLoad& load = loads[running[i].peer];
        ++load.count;
        if (running[i].idle && !load.oldestIdle) {
            load.oldestIdle = i;
        }
    }
    const PeerLoad* busiest = nullptr;
    for (const auto& [peer, load] : loads) {
        if (!load.oldestIdle) {
            continue;
        }
        if (!busiest || load.count > busiest->count ||
            (load.count == busiest->count && *load.oldestIdle < *busiest->oldestIdle)) {
            busiest = &load;
        }
    }
    auto newcomer = loads.find(newcomerPeer);
    const size_t newcomerCount = newcomer == loads.end() ? 0 : newcomer->second.count;
    if (!busiest || busiest->count <= newcomerCount) {
        return std::nullopt;
    }
    return busiest->oldestIdle;
}

} // namespace tidelink::service
