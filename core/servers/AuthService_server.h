#pragma once

#include "core/servers/AuthorizationServer.h"
#include "sdk/thrift/core/ThreadHandle.h"

#include <memory>
#include <string>
#include <vector>

namespace tidelink::base {
class SocketForwardEngine;
}

namespace tidelink::service {

// One running external server and the thread of its accept loop.
struct ExternalServerEntry {
    std::shared_ptr<AuthorizationServer> server;
    std::shared_ptr<tidelink::service::ThreadHandle> thread;
};

// The core's running external servers, the plain one before the TLS one.
// Changed on the core thread only.
using ExternalServerList = std::vector<ExternalServerEntry>;

// The process's forwarding engine, running on its own "sfwd" thread.
std::shared_ptr<tidelink::base::SocketForwardEngine> createAndStartSocketForwardEngine();
// Stops the engine and waits for its thread; nothing for an empty engine.
void stopSocketForwardEngine(const std::shared_ptr<tidelink::base::SocketForwardEngine>& engine);

// "inet" starts a plain server on the plain external port and a TLS server
// on the secure one; "cloud" and any other name start nothing.
void createAndStartExternalServers(ExternalServerList& servers, const std::vector<std::string>& transportNames,
                                   const std::shared_ptr<tidelink::base::SocketForwardEngine>& engine);
// Stops the servers of those transports, waits for their accept loops and
// closes their listeners; connections already bridged stay.
void stopExternalServers(ExternalServerList& servers, const std::vector<std::string>& transportNames);
// Stops them, keeps each external port that is still free (else takes a
// new free one) and starts them again. A failure is logged and raised as a
// bare std::exception.
void recreateAndStartExternalServers(ExternalServerList& servers, const std::vector<std::string>& transportNames,
                                     const std::shared_ptr<tidelink::base::SocketForwardEngine>& engine);

} // namespace tidelink::service
