#pragma once

#include "interfaces/core/core_types.h"
#include "sdk/cpp/core/ConnectionOptions.h"
#include "sdk/cpp/core/Endpoint.h"
#include "sdk/cpp/core/TTidelinkTransport.h"
#include "sdk/cpp/core/WTransportFactoryIf.h"

#include <thrift/protocol/TProtocol.h>
#include <thrift/transport/TServerTransport.h>
#include <thrift/transport/TTransport.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tidelink::service {

// Decides how a service is reached and builds its transport, unopened:
// the device route by the route order, a TCP or TLS socket, a device token
// for private services, the handshake wrapper and its request headers. Also
// the unix sockets of the services this process hosts, and protocols by
// name. Made for one request (or one server's start) and dropped; a
// connection's token travels along its own call, so connections made
// through one manager at once never mix them up.
class TTransportManager {
public:
    using TTransport = apache::thrift::transport::TTransport;
    using TServerTransport = apache::thrift::transport::TServerTransport;
    using TProtocol = apache::thrift::protocol::TProtocol;

    // Builds the wrapper of a private service's connection, which carries the
    // device token. Installed by the authentication layer.
    using AuthenticatedTransportMaker = std::function<std::shared_ptr<TTidelinkTransport>(
        std::shared_ptr<TTransport> socket, const std::string& channel, const Description& service,
        const AuthToken& token)>;

    // The interface list is read once, here (SyscallException when it cannot
    // be): a manager made while there is no network stays without one.
    TTransportManager();
    explicit TTransportManager(const tideplay::ConnectionOptions& options);

    // The transport to the service on the connection's destination device:
    // its secure endpoint for EXTERNAL_ENCRYPTION, a token first for a
    // private service on an inet endpoint.
    std::shared_ptr<TTransport> getTransport(const ConnectionInfo& info, const Description& service);
    // The transport for a chosen endpoint. Every attempt is logged as an
    // outgoing or a failed connection; failures pass to the caller.
    std::shared_ptr<TTransport> getTransport(const Endpoint& endpoint, const Description& service, int32_t version,
                                             const std::string& remoteDeviceUuid, const std::string& servicesHash);

    // The first route of the route order that the device has. Only the
    // "inet" route has a secure port. Throws InternalException "Failed to get
    // Endpoint from Device" / "Failed to get Secure Endpoint from Device".
    Endpoint getEndpoint(const Device& device);
    Endpoint getSecureEndpoint(const Device& device);

    // One call of the in-process token service.
    AuthToken fetchAuthToken(const Description& service, const Device& device);

    // `token` is the device token of a private service's connection.
    std::shared_ptr<TTransport> makeTidelinkTransport(WTransportFactoryIf& factory, const std::string& remoteDeviceUuid,
                                                      const Endpoint& endpoint, const Description& service,
                                                      const AuthToken& token = AuthToken());

    // Unopened unix socket to / listening socket of a service of this
    // process: no handshake, buffering or time-outs. Needs no manager: an
    // in-process call does not pay for the interface list.
    static std::shared_ptr<TTransport> getInternalTransport(const Description& service);
    std::shared_ptr<TServerTransport> getInternalServerTransport(const Description& service);

    Endpoint defaultEndpoint(const std::string& transportName, const Description& service);
    // "unx", "ipv4"; any other name throws the TComm factory's failure.
    std::unique_ptr<WTransportFactoryIf> makeTransportFactory(const std::string& transportName);

    // "inet", "cloud", or empty.
    static std::string connectionTypeToChannel(tideplay::ConnectionType type);

    // "bin" (binary, with the stack's size limits) or "json"; names are
    // case-sensitive. Throws Exception "TTransportManager::protocolFactory():
    // unexpected protocol".
    static std::shared_ptr<TProtocol> protocolFactory(const std::string& name, std::shared_ptr<TTransport> transport);

    // No associated transport exists here: always throws.
    [[noreturn]] static void getAssociatedTransport(const std::string& type);

    // The transport must be open. Always empty.
    static std::string getTransportUri(const std::shared_ptr<TTransport>& transport);

    const tideplay::ConnectionOptions& options() const { return options_; }
    // The token of the last private service reached through this manager.
    AuthToken token() const;

    // Without a maker, a private service on an inet endpoint cannot be
    // reached (InternalException "Authenticated transport not available").
    static void installAuthenticatedTransportMaker(AuthenticatedTransportMaker maker);

private:
    std::shared_ptr<TTransport> makeTransport(const Endpoint& endpoint, const Description& service, int32_t version,
                                              const std::string& remoteDeviceUuid, const std::string& servicesHash,
                                              const AuthToken& token);
    Endpoint endpointByRouteOrder(const Device& device, bool secure, const char* failure);
    void fillRequestHeaders(TTidelinkTransport& transport, WTransportFactoryIf& factory, const Description& service,
                            int32_t version, const std::string& servicesHash);

    std::vector<std::string> interfaceNames_;
    // Only reported: each connection carries its own token along its call,
    // so concurrent requests through one manager never use each other's.
    mutable std::mutex lastTokenMutex_;
    AuthToken lastToken_;
    tideplay::ConnectionOptions options_;
};

} // namespace tidelink::service
