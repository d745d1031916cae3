#pragma once

#include "interfaces/core/core_types.h"

#include <cstdint>
#include <memory>
#include <string>

namespace apache::thrift::transport {
class TSocket;
class TTransport;
} // namespace apache::thrift::transport

namespace tidelink::service {

// The network address a connection to one of this process's unix-domain
// services came from. The external server joins a peer to a service through
// a unix socket of its own, bound to an abstract name that carries the
// peer's address; the service reads that name back from the connection it
// accepted. A connection made in this process has no network peer.
class ConnectionPeer {
public:
    // Connects to the service's socket path from a socket named after the
    // peer. Throws TTransportException when the service cannot be reached.
    static std::shared_ptr<apache::thrift::transport::TSocket> connectBridge(const std::string& path,
                                                                             const std::string& peerAddress);

    // The peer address of an accepted connection; empty when it was not
    // bridged from the network.
    static std::string peerAddressOf(const std::shared_ptr<apache::thrift::transport::TTransport>& accepted);

    // The abstract socket name (without its leading NUL) for a peer, and
    // the address read back from one; empty for a name of another kind.
    static std::string nameFor(const std::string& peerAddress, uint64_t serial);
    static std::string addressIn(const std::string& name);

    // The route a peer stands for: the address it connected from (an IPv4
    // peer of a dual-stack listener as IPv4), with the ports of the "inet"
    // route it claims. False when that route names addresses and not this
    // one (a peer speaks for itself only), or the peer's is not numeric.
    static bool ownRoute(const std::string& peerAddress, const Route& claimed, Route& out);

    // A numeric address in one spelling (IPv4-mapped as IPv4, scope
    // dropped); empty for anything else.
    static std::string canonicalAddress(const std::string& address);
};

} // namespace tidelink::service
