// Stand-in: there is no TComm transport; WSocketFactory and WLocalSocketFactory make every connection.

#pragma once

#include "sdk/cpp/core/ConnectionOptions.h"
#include "sdk/cpp/core/WTransportFactoryIf.h"

namespace tidelink::service {

// A transport kind this platform lacks. Construction throws
// InternalException, so no usable instance ever exists; every operation
// throws InternalException with its own signature as the text.
class TCommTransportFactory : public WTransportFactoryIf {
public:
    explicit TCommTransportFactory(const tideplay::ConnectionOptions& options);

    bool isSupported() override { return true; }
    std::string getTransportName() override;

    std::shared_ptr<TTransport> getTransport(const Description& description) override;
    std::shared_ptr<TTransport> getTransport(const Endpoint& endpoint) override;
    std::shared_ptr<TTransport> getSecureTransport(const Description& description) override;
    std::shared_ptr<TTransport> getSecureTransport(const Endpoint& endpoint, const std::string& text,
                                                   bool authenticatePeer, bool unused) override;
    std::shared_ptr<TServerTransport> getServerTransport(const Description& description) override;
    std::shared_ptr<TServerTransport> getServerTransport(const Endpoint& endpoint) override;
    std::shared_ptr<TServerTransport> getSecureServerTransport(const Description& description) override;
    std::shared_ptr<TServerTransport> getSecureServerTransport(const Endpoint& endpoint,
                                                               bool authenticatePeer) override;
    Endpoint defaultEndpoint(const Description& description) override;
    std::string getConnectionMetadata(const Route& route) override;
    void getRouteFromConnectionMetadata(Route& route, const std::string& metadata,
                                        std::shared_ptr<TTransport> transport) override;

private:
    tideplay::ConnectionOptions options_;
};

} // namespace tidelink::service
