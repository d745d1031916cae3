#pragma once

#include "core/servers/AuthorizationServer.h"
#include "core/servers/ProcessTCPConnection.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tidelink::base {
class SocketForwardEngine;
}

namespace tidelink::service {

// An external server on a TCP port of every address, plain or TLS with the
// process's certificate. Its processor is waiting when it is made; the
// port is bound when the accept loop starts.
class TCPConnectionServer : public AuthorizationServer {
public:
    TCPConnectionServer(std::shared_ptr<tidelink::base::SocketForwardEngine> engine, int32_t port, bool secure);
    TCPConnectionServer(std::shared_ptr<tidelink::base::SocketForwardEngine> engine, int32_t port, bool secure,
                        ProcessTCPConnection::Limits limits);
    ~TCPConnectionServer() override;

    // "inet"
    std::string getTransportName() override;
    int32_t port() const { return port_; }

private:
    int32_t port_;
};

} // namespace tidelink::service
