#pragma once

#include "interfaces/core/core_types.h"
#include "sdk/cpp/core/Endpoint.h"

#include <thrift/transport/TServerTransport.h>
#include <thrift/transport/TTransport.h>

#include <memory>
#include <string>

namespace tidelink::service {

// Makes the sockets under connections of one transport kind, selected by
// getTransportName(). Transports come back unopened; the caller owns them.
// A factory object is used by one thread at a time.
class WTransportFactoryIf {
public:
    using TTransport = apache::thrift::transport::TTransport;
    using TServerTransport = apache::thrift::transport::TServerTransport;

    virtual ~WTransportFactoryIf() = default;

    virtual bool isSupported() = 0;
    virtual std::string getTransportName() = 0;

    virtual std::shared_ptr<TTransport> getTransport(const Description& description) = 0;
    virtual std::shared_ptr<TTransport> getTransport(const Endpoint& endpoint) = 0;

    virtual std::shared_ptr<TTransport> getSecureTransport(const Description& description) = 0;
    // authenticatePeer is handed to the TLS socket factory; the text and the
    // last flag are not used by the factories of this platform.
    virtual std::shared_ptr<TTransport> getSecureTransport(const Endpoint& endpoint, const std::string& text,
                                                           bool authenticatePeer, bool unused) = 0;

    virtual std::shared_ptr<TServerTransport> getServerTransport(const Description& description) = 0;
    virtual std::shared_ptr<TServerTransport> getServerTransport(const Endpoint& endpoint) = 0;

    virtual std::shared_ptr<TServerTransport> getSecureServerTransport(const Description& description) = 0;
    virtual std::shared_ptr<TServerTransport> getSecureServerTransport(const Endpoint& endpoint,
                                                                       bool authenticatePeer) = 0;

    virtual Endpoint defaultEndpoint(const Description& description) = 0;

    // The text of the handshake header "x-zove-connection-metadata" for the
    // local device's route, and the way back from it plus the peer address of
    // an accepted socket.
    virtual std::string getConnectionMetadata(const Route& route) = 0;
    virtual void getRouteFromConnectionMetadata(Route& route, const std::string& metadata,
                                                std::shared_ptr<TTransport> transport) = 0;
};

} // namespace tidelink::service
