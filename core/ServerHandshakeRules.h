#pragma once

#include <cstdint>
#include <string>

namespace tidelink::service {

// The decisions of the accepting side of a handshake, apart from any
// socket: which response head a token verdict gets, which services a
// device on the network may reach, and how a connection is judged while no
// token service judges it.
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

    static bool isAccepted(int32_t status) { return status >= 200 && status <= 299; }

    // Services with the LOCAL access bit serve this process only (the
    // token service among them): the external servers answer them as if
    // they were not hosted here.
    static bool isReachableFromNetwork(int32_t accessLevel);

    // Without a token service only services that need no token pass;
    // others are refused as unauthenticated.
    static int32_t verdictWithoutTokenService(int32_t accessLevel);
};

} // namespace tidelink::service
