#pragma once

#include "sdk/cpp/core/ConnectionOptions.h"
#include "sdk/cpp/core/WTransportFactoryIf.h"

#include <thrift/transport/TSocket.h>

namespace tidelink::service {

// TCP and TLS sockets towards other devices, and the listening sockets of
// the external servers. A port below 1 means the current external port
// (plain or secure). Serves STREAM option sets only.
class WSocketFactory : public WTransportFactoryIf {
public:
    using TSocket = apache::thrift::transport::TSocket;

    // Stores STREAM when the options hold no InetType; a DATAGRAM set throws
    // TTidelinkTransportError, since no datagram transport exists here.
    explicit WSocketFactory(const tideplay::ConnectionOptions& options);

    bool isSupported() override { return true; }
    std::string getTransportName() override;

    std::shared_ptr<TTransport> getTransport(const Description& description) override;
    // The endpoint must hold an InetEndpoint. Time-outs from the options;
    // wrapped in a 512-byte buffered transport when they ask for buffering.
    std::shared_ptr<TTransport> getTransport(const Endpoint& endpoint) override;

    std::shared_ptr<TTransport> getSecureTransport(const Description& description) override;
    // A TLS client socket on the process's TLS context, with no peer name
    // check; time-outs and buffering as for getTransport.
    std::shared_ptr<TTransport> getSecureTransport(const Endpoint& endpoint, const std::string& text,
                                                   bool authenticatePeer, bool unused) override;

    // Listens on every address of both families.
    std::shared_ptr<TServerTransport> getServerTransport(const Description& description) override;
    std::shared_ptr<TServerTransport> getServerTransport(const Endpoint& endpoint) override;

    std::shared_ptr<TServerTransport> getSecureServerTransport(const Description& description) override;
    std::shared_ptr<TServerTransport> getSecureServerTransport(const Endpoint& endpoint,
                                                               bool authenticatePeer) override;

    // "localhost" with the secure external port for a service with
    // EXTERNAL_ENCRYPTION, else with the plain one.
    Endpoint defaultEndpoint(const Description& description) override;

    // { "securePort": <n>, "unsecurePort": <n> }
    std::string getConnectionMetadata(const Route& route) override;
    // Sets the route's address from the socket's peer and its ports from
    // the metadata. Problems are logged and leave the route as it was;
    // malformed metadata throws the reader's failure.
    void getRouteFromConnectionMetadata(Route& route, const std::string& metadata,
                                        std::shared_ptr<TTransport> transport) override;

    virtual void applyTimeouts(TSocket& socket);
    virtual Endpoint secureDefaultEndpoint();

    const tideplay::ConnectionOptions& options() const { return options_; }

private:
    std::shared_ptr<TTransport> maybeBuffered(std::shared_ptr<TTransport> socket) const;

    tideplay::ConnectionOptions options_;
};

} // namespace tidelink::service
