/*
 * Builds unopened outgoing transports for services. getTransport picks an endpoint from the
 * destination's routes in the configured route order, using the secure port when the service needs
 * external encryption. For a private service on an inet endpoint it first fetches a device token
 * from the auth daemon over a local socket. makeTransport then branches on the endpoint kind: a
 * factory builds the socket, which is wrapped either by the process-wide authenticated maker
 * (tokened connections) or by a client-side TTidelinkTransport, and inet connections get their
 * request headers before return. It also provides local unix-socket transports, factories chosen
 * by scheme name, and protocols chosen by name.
 */
#include "sdk/cpp/core/TTransportManager.h"

#include <thrift/transport/TSocket.h>

#include "interfaces/authd/AuthDaemonInternal.h"
#include "sdk/cpp/base/Configuration.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/stringex.h"
#include "sdk/thrift/core/ServiceDescriptions.h"
#include "sdk/cpp/core/ClientFactory.h"
#include "sdk/cpp/core/EndpointSchemes.h"
#include "sdk/cpp/core/RouteEndpoint.h"
#include "sdk/cpp/core/HandshakeHeaderNames.h"
#include "sdk/cpp/core/StackPlatform.h"
#include "sdk/cpp/core/standin/TCommTransportFactory.h"
#include "sdk/cpp/core/TTidelinkHTTPRequestProtocol.h"
#include "sdk/cpp/core/TTidelinkHTTPResponseProtocol.h"
#include "sdk/cpp/core/HandshakeHeaderMaps.h"
#include "sdk/cpp/core/ConnectionLog.h"
#include "sdk/cpp/core/WLocalSocketFactory.h"
#include "sdk/cpp/core/WSocketFactory.h"
#include "sdk/thrift/core/LimitedBinaryProtocolFactory.h"
#include "sdk/thrift/core/RecordPrinters.h"
#include "sdk/thrift/core/RecordRules.h"
#include "sdk/thrift/core/TidelinkConstants.h"

#include <thrift/protocol/TJSONProtocol.h>

#include <cassert>
#include <mutex>

#include <sys/socket.h>

namespace {
constexpr char kLogTag[] = "ttmgr";

using tidelink::service::Endpoint;
using tidelink::base::Exception;
using tidelink::base::InternalException;
using tidelink::base::toDecimal;
using tidelink::service::TidelinkConstants;

// The classification that makeTransport switches on and that gates the token fetch and the
// authenticated wrapper.
enum class EndpointKind { Local, Inet, TComm, Other };

// Asked on every connection, so without a thrown exception. An empty
// endpoint throws from getChannel, as from the typed getters.
EndpointKind kindOf(const Endpoint& endpoint) {
    if (endpoint.holdsLocalEndpoint()) {
        return EndpointKind::Local;
    }
    if (endpoint.holdsInetEndpoint()) {
        return EndpointKind::Inet;
    }
    // Only endpoints that hold neither a local nor an inet address reach this channel comparison;
    // a cloud channel marks them as TComm.
    if (endpoint.getChannel() == TidelinkConstants::get().channelCloud) {
        return EndpointKind::TComm;
    }
    return EndpointKind::Other;
}

// 60 seconds, set as the receive timeout of the token service's socket.
constexpr int kTokenServiceReadTimeoutMs = 60000;

bool isEmptyToken(const tidelink::service::AuthToken& token) {
    // A token counts as empty only when all three parts are missing, so a nonce of 5 with no
    // secret already counts as initialized.
    return token.hashedSecret.empty() && token.nonce == 0 && !token.__isset.verifiedData;
}

// The one process-wide home of the authenticated maker; the mutex guards both installing it and
// copying it out.
struct MakerSlot {
    std::mutex mutex;
    tidelink::service::TTransportManager::AuthenticatedTransportMaker maker;
};

MakerSlot& makerSlot() {
    // Allocated once and never deleted, so the slot is never destroyed and stays usable during
    // static destruction at exit.
    static MakerSlot* slot = new MakerSlot();
    return *slot;
}

} // namespace

namespace tidelink::service {

using Names = HandshakeHeaderNames;

TTransportManager::TTransportManager() : TTransportManager(tideplay::ConnectionOptions()) {}

TTransportManager::TTransportManager(const tideplay::ConnectionOptions& options)
    : interfaceNames_(stackPlatform().interfaceNames(AF_INET)), options_(tideplay::defaultConnectionOptions()) {
    options_.add(options);
}

void TTransportManager::installAuthenticatedTransportMaker(AuthenticatedTransportMaker maker) {
    MakerSlot& slot = makerSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    // Replaces any earlier maker; connections already built keep the copy they took.
    slot.maker = std::move(maker);
}

std::shared_ptr<TTransportManager::TTransport> TTransportManager::getTransport(const ConnectionInfo& info,
                                                                               const Description& service) {
    const Device destination = info.destination;
    // Secure endpoint when the service requires external encryption, the plain route endpoint
    // otherwise.
    Endpoint endpoint =
        requiresExternalEncryption(service) ? getSecureEndpoint(destination) : getEndpoint(destination);
    AuthToken token;
    // This is the same condition makeTidelinkTransport checks, so a private inet connection
    // reaches it with a fetched token. A local endpoint skips the fetch and the authenticated
    // wrapper.
    if (isPrivateAccessLevel(service) && kindOf(endpoint) == EndpointKind::Inet) {
        token = fetchAuthToken(service, destination);
        std::lock_guard<std::mutex> lock(lastTokenMutex_);
        // Stored only so token() can report it; the connection itself uses the local copy passed
        // on below.
        lastToken_ = token;
    }
    return makeTransport(endpoint, service, info.connectionInfoVersion, destination.uuid, info.sourceServicesHash,
                         token);
}

AuthToken TTransportManager::token() const {
    // Returns a copy taken under the lock, so a concurrent getTransport cannot tear it.
    std::lock_guard<std::mutex> lock(lastTokenMutex_);
    return lastToken_;
}

Endpoint TTransportManager::getEndpoint(const Device& device) {
    return endpointByRouteOrder(device, false, "Failed to get Endpoint from Device");
}

Endpoint TTransportManager::getSecureEndpoint(const Device& device) {
    return endpointByRouteOrder(device, true, "Failed to get Secure Endpoint from Device");
}

Endpoint TTransportManager::endpointByRouteOrder(const Device& device, bool secure, const char* failure) {
    // Example: with route order [CLOUD, INET] and a device that has only an "inet" route, cloud is
    // skipped and the inet route is returned.
    for (tideplay::ConnectionType type : options_.getRouteOrder()) {
        const std::string name = connectionTypeToChannel(type);
        // Connection types with no channel name are skipped rather than failing the search.
        if (name.empty()) {
            continue;
        }
        auto route = device.routes.find(name);
        if (route == device.routes.end()) {
            continue;
        }
        TPLOGI("Transport Endpoint obtained: %s", name.c_str());
        // The secure port is chosen only for the inet channel; any other channel gets its plain
        // endpoint even when secure is asked for.
        return to_endpoint(route->second, secure && name == TidelinkConstants::get().channelInet);
    }
    // Reached when no type in the route order matches a route of the device; the caller's message
    // tells the plain and the secure lookup apart.
    throw InternalException(failure);
}

AuthToken TTransportManager::fetchAuthToken(const Description& service, const Device& device) {
    auto transport = getInternalTransport(AuthInternalDescription());
    // Beyond the longest secret exchange (connect, TLS and head, one call),
    // so a stalled peer fails the exchange before it fails this call.
    if (auto* socket = dynamic_cast<apache::thrift::transport::TSocket*>(transport.get())) {
        socket->setRecvTimeout(kTokenServiceReadTimeoutMs);
    }
    // Binary protocol with the stack's size limits on what the daemon's answer announces.
    auto protocol = protocolFactory("bin", transport);
    ClientFactory::ScopedTransportClient<AuthDaemonInternalClient> client(protocol);
    AuthToken token;
    client.getToken(token, service, device, false);
    return token;
}

std::shared_ptr<TTransportManager::TTransport> TTransportManager::getTransport(const Endpoint& endpoint,
                                                                               const Description& service,
                                                                               int32_t version,
                                                                               const std::string& remoteDeviceUuid,
                                                                               const std::string& servicesHash) {
    // No token is fetched on this path; the default-constructed token is passed on to
    // makeTidelinkTransport's token check.
    return makeTransport(endpoint, service, version, remoteDeviceUuid, servicesHash, AuthToken());
}

std::shared_ptr<TTransportManager::TTransport> TTransportManager::makeTransport(const Endpoint& endpoint,
                                                                                const Description& service,
                                                                                int32_t version,
                                                                                const std::string& remoteDeviceUuid,
                                                                                const std::string& servicesHash,
                                                                                const AuthToken& token) {
    TPLOGI("getTransport: %s %s", endpoint.str().c_str(), toString(service).c_str());
    std::shared_ptr<TTransport> transport;
    // Read before the try block so the failure log can name the local device too.
    const std::string localId = stackPlatform().localDeviceId();
    try {
        switch (kindOf(endpoint)) {
        case EndpointKind::Local: {
            WLocalSocketFactory factory;
            transport = makeTidelinkTransport(factory, remoteDeviceUuid, endpoint, service);
            break;
        }
        case EndpointKind::Inet: {
            // Fails before any socket is made when the manager found no IPv4 interfaces at
            // construction.
            if (interfaceNames_.empty()) {
                throw Exception("TTransportManager:: no network interfaces found");
            }
            tideplay::ConnectionOptions socketOptions = options_;
            // Only this connection's copy is forced to stream sockets; the manager's own options_
            // keep their inet type, which fillRequestHeaders reads.
            socketOptions.setInetType(tideplay::STREAM);
            WSocketFactory factory(socketOptions);
            transport = makeTidelinkTransport(factory, remoteDeviceUuid, endpoint, service, token);
            // makeTidelinkTransport builds a TTidelinkTransport on either of its paths, so the
            // reference cast matches.
            auto& tidelink = dynamic_cast<TTidelinkTransport&>(*transport);
            tidelink.setRemoteDeviceUuid(remoteDeviceUuid);
            // The remote device and service are what the client-side certificate check uses during
            // open; local endpoints get neither these nor the request headers.
            tidelink.setTargetService(service);
            fillRequestHeaders(tidelink, factory, service, version, servicesHash);
            break;
        }
        case EndpointKind::TComm:
            // Direct application connections are refused with their own message before the general
            // TComm failure.
            if (options_.isDirectAppConnection()) {
                throw Exception("Tcomm Endpoint unsupported for direct application connection");
            }
            (void)TCommTransportFactory(options_);
            throw InternalException("TComm transport factory unavailable");
        case EndpointKind::Other:
            throw Exception("Unknown Endpoint type");
        }
        // The remote device is named by its uuid, or by the endpoint text when no uuid was given;
        // the pointer cast yields null for a transport that is not a TTidelinkTransport.
        logConnectionId(kLogTag, dynamic_cast<const TTidelinkTransport*>(transport.get()), CONNECTION_OUTGOING, service,
                        localId, remoteDeviceUuid.empty() ? endpoint.str() : remoteDeviceUuid, "");
        return transport;
    } catch (const std::exception& e) {
        // transport is still null when the failure came before it was built; the bare throw
        // rethrows the original exception unchanged. Exceptions not derived from std::exception
        // pass without a log.
        logConnectionId(kLogTag, dynamic_cast<const TTidelinkTransport*>(transport.get()), CONNECTION_FAILED, service,
                        localId, endpoint.str(), e.what());
        throw;
    }
}

void TTransportManager::fillRequestHeaders(TTidelinkTransport& transport, WTransportFactoryIf& factory,
                                           const Description& service, int32_t version,
                                           const std::string& servicesHash) {
    const Device local = stackPlatform().localDevice();
    // addHeaders never overwrites, so for a name supplied by both, the service's value wins over
    // the device's. The setHeader calls below replace either.
    transport.addHeaders(headersForService(service));
    transport.addHeaders(headersForDevice(local));
    transport.setHeader(Names::channel, TidelinkConstants::get().channelInet);
    // The id is the one the transport already carries, so the header and the connection log agree.
    transport.setHeader(Names::connectionId, transport.getConnectionId());
    transport.setHeader(Names::connectionVersion, toDecimal(version));
    auto inetRoute = local.routes.find(TidelinkConstants::get().channelInet);
    // Connection metadata is sent only when the local device has its own inet route.
    if (inetRoute != local.routes.end()) {
        transport.setHeader(Names::connectionMetadata, factory.getConnectionMetadata(inetRoute->second));
    }
    transport.setHeader(Names::devVersion, "1");
    transport.setHeader(Names::svcHash, servicesHash);
    transport.setHeader(Names::accountHint, local.accountHint);
    transport.setHeader(Names::zoveDevType, tidelink::base::Configuration::getInstance().get("zove-device-type"));
    // Decided by the manager's options, not by the stream copy used for the socket.
    if (options_.getInetType() == tideplay::DATAGRAM) {
        transport.setHeader(Names::assocTransId, TidelinkConstants::get().channelUdp);
    }
    if (options_.isDirectAppConnection()) {
        transport.setHeader(Names::appConn, "true");
    }
}

std::shared_ptr<TTransportManager::TTransport> TTransportManager::makeTidelinkTransport(
    WTransportFactoryIf& factory, const std::string& remoteDeviceUuid, const Endpoint& endpoint,
    const Description& service, const AuthToken& token) {
    // The fourth argument asks for peer authentication only when the service requires
    // authenticated external encryption.
    std::shared_ptr<TTransport> socket =
        requiresExternalEncryption(service)
            ? factory.getSecureTransport(endpoint, remoteDeviceUuid, true,
                                         requiresAuthenticatedExternalEncryption(service))
            : factory.getTransport(endpoint);
    if (isPrivateAccessLevel(service) && kindOf(endpoint) == EndpointKind::Inet) {
        // A private inet service without a token fails here, before any wrapper is chosen.
        if (isEmptyToken(token)) {
            throw InternalException("uninitialized token");
        }
        AuthenticatedTransportMaker maker;
        {
            MakerSlot& slot = makerSlot();
            std::lock_guard<std::mutex> lock(slot.mutex);
            // The maker is copied under the lock and called after it is released, so a slow maker
            // never blocks installAuthenticatedTransportMaker.
            maker = slot.maker;
        }
        if (!maker) {
            throw InternalException("Authenticated transport not available");
        }
        return maker(socket, endpoint.getChannel(), service, token);
    }
    // false makes this the client side, which connects on open and sends the request head.
    return std::make_shared<TTidelinkTransport>(false, socket, endpoint.getChannel(),
                                                std::make_shared<TTidelinkHTTPRequestProtocolFactory>(),
                                                std::make_shared<TTidelinkHTTPResponseProtocolFactory>());
}

std::shared_ptr<TTransportManager::TTransport> TTransportManager::getInternalTransport(const Description& service) {
    WLocalSocketFactory factory;
    if (requiresExternalEncryption(service)) {
        // Services that require external encryption get the factory's secure local transport; the
        // others get its default endpoint.
        return factory.getSecureTransport(service);
    }
    return factory.getTransport(factory.defaultEndpoint(service));
}

std::shared_ptr<TTransportManager::TServerTransport> TTransportManager::getInternalServerTransport(
    const Description& service) {
    WLocalSocketFactory factory;
    // The listening socket is always the plain one at the service's default endpoint.
    return factory.getServerTransport(factory.defaultEndpoint(service));
}

Endpoint TTransportManager::defaultEndpoint(const std::string& transportName, const Description& service) {
    // Builds a fresh factory for each call only to ask for its default endpoint.
    return makeTransportFactory(transportName)->defaultEndpoint(service);
}

std::unique_ptr<WTransportFactoryIf> TTransportManager::makeTransportFactory(const std::string& transportName) {
    if (transportName == localEndpointScheme) {
        return std::make_unique<WLocalSocketFactory>();
    }
    if (transportName == inetEndpointScheme) {
        return std::make_unique<WSocketFactory>(options_);
    }
    // Any name that is neither scheme lands here, so the TComm factory decides what an unknown
    // name does.
    return std::make_unique<TCommTransportFactory>(options_);
}

std::string TTransportManager::connectionTypeToChannel(tideplay::ConnectionType type) {
    switch (type) {
    case tideplay::INET:
        return TidelinkConstants::get().channelInet;
    case tideplay::CLOUD:
        return TidelinkConstants::get().channelCloud;
    }
    // Any other connection type yields an empty name, which endpointByRouteOrder skips.
    return {};
}

std::shared_ptr<TTransportManager::TProtocol> TTransportManager::protocolFactory(const std::string& name,
                                                                                 std::shared_ptr<TTransport> transport) {
    if (name == "bin") {
        // Sizes a peer announces are bounded before anything is allocated.
        return tidelink::service::makeBinaryProtocol(std::move(transport));
    }
    if (name == "json") {
        return std::make_shared<apache::thrift::protocol::TJSONProtocol>(std::move(transport));
    }
    throw Exception("TTransportManager::protocolFactory(): unexpected protocol");
}

void TTransportManager::getAssociatedTransport(const std::string& type) {
    throw Exception("Could not create associated transport with type :" + type);
}

std::string TTransportManager::getTransportUri(const std::shared_ptr<TTransport>& transport) {
    // assert disappears under NDEBUG, so release builds return the empty string for a closed
    // transport as well.
    assert(transport->isOpen());
    (void)transport;
    return {};
}

} // namespace tidelink::service
