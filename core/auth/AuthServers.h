#pragma once

#include "sdk/thrift/core/ThreadHandle.h"

#include <memory>

namespace tidelink::base {
class SocketForwardEngine;
}

namespace tidelink::service {

// Other devices reach the external service through the forwarding engine:
// a peer that stops sending must not hold its thread.
struct AuthServerLimits {
    int externalReceiveTimeoutMs = 15000;
};

// "zove.auth.in" on its unix socket, registered, on a thread not yet
// started (threaded server: one thread per connection).
ThreadHandle newAuthInternalServer();
void stopAuthInternalServer(ThreadHandle& thread);

// "zove.auth.ex" on its unix socket, registered, on a thread not yet
// started.
ThreadHandle newAuthExternalServer(std::shared_ptr<tidelink::base::SocketForwardEngine> engine,
                                   const AuthServerLimits& limits = {});
void stopAuthExternalServer(ThreadHandle& thread);

// Connections to private services of other devices carry a token (client
// role of the authenticated transport); accepted connections have theirs
// judged by one "zove.auth.in" call each; a peer that refuses our token as
// unknown or invalid is forgotten, so the next operation pairs again.
void installAuthenticatedTransports();
// Undoes installAuthenticatedTransports: private services are unreachable
// again and accepted connections are judged without a token service.
void removeAuthenticatedTransports();

// After an account change: every shared secret is forgotten (the nonce
// tables stay).
void cleanupAuthServerData();

} // namespace tidelink::service
