#pragma once

#include "sdk/cpp/core/WTransportFactoryIf.h"

namespace tidelink::service {

// Unix-domain sockets in the stack's working folder for the services this
// process hosts for itself. No TLS, no time-outs, no buffering: in-process
// peers are trusted by the folder's permissions.
class WLocalSocketFactory : public WTransportFactoryIf {
public:
    bool isSupported() override { return true; }
    std::string getTransportName() override;

    std::shared_ptr<TTransport> getTransport(const Description& description) override;
    // The endpoint must hold a LocalEndpoint.
    std::shared_ptr<TTransport> getTransport(const Endpoint& endpoint) override;

    // Both throw TTransportException "local secured transport not supported".
    std::shared_ptr<TTransport> getSecureTransport(const Description& description) override;
    std::shared_ptr<TTransport> getSecureTransport(const Endpoint& endpoint, const std::string& text,
                                                   bool authenticatePeer, bool unused) override;

    std::shared_ptr<TServerTransport> getServerTransport(const Description& description) override;
    // Removes whatever is at the path first: a socket file left by an
    // earlier run would make the bind fail.
    std::shared_ptr<TServerTransport> getServerTransport(const Endpoint& endpoint) override;

    // Both throw TTransportException "local secured server transport not
    // supported".
    std::shared_ptr<TServerTransport> getSecureServerTransport(const Description& description) override;
    std::shared_ptr<TServerTransport> getSecureServerTransport(const Endpoint& endpoint,
                                                               bool authenticatePeer) override;

    // <working folder>/<number of the sid>.ss for a service with any
    // security bit, .sk otherwise.
    Endpoint defaultEndpoint(const Description& description) override;

    // Both throw TTransportException: routes have no meaning here.
    std::string getConnectionMetadata(const Route& route) override;
    void getRouteFromConnectionMetadata(Route& route, const std::string& metadata,
                                        std::shared_ptr<TTransport> transport) override;
};

} // namespace tidelink::service
