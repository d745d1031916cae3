/*
 * Builds TCP transports for the stack: plain and TLS clients with the options' time-outs and
 * optional per-message buffering, plain and TLS listeners on the wildcard address, and the port
 * metadata exchanged to build a route to a peer. A port below 1 is replaced with the externally
 * configured plain or secure port. getConnectionMetadata writes a route's two ports as one object.
 * getRouteFromConnectionMetadata reads them back and takes the route's address from the connected
 * socket's peer.
 */
#include "sdk/cpp/core/WSocketFactory.h"

#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/JsonSimplex.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/sslUtil.h"
#include "sdk/cpp/base/stringex.h"
#include "sdk/cpp/core/BackoffServerSocket.h"
#include "sdk/cpp/core/EndpointSchemes.h"
#include "sdk/cpp/core/ExternalPorts.h"
#include "sdk/cpp/core/NumericAddressSocket.h"
#include "sdk/cpp/core/TlsSocketFactories.h"
#include "sdk/cpp/core/PortProbe.h"
#include "sdk/thrift/core/PerMessageBufferedTransport.h"

#include <thrift/transport/TServerSocket.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

namespace {
constexpr char kLogTag[] = "sock";
// Serves as both the read and the write buffer size of the buffered transport.
constexpr uint32_t kBufferSize = 512;
// The bit of description.security that selects the secure port; other bits are ignored here.
constexpr int32_t kExternalEncryption = 1;
constexpr char kSecurePortKey[] = "securePort";
constexpr char kUnsecurePortKey[] = "unsecurePort";

using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransport;
using tidelink::base::JsonSimplex;
using tidelink::base::hashForLog;
using tidelink::base::parseInt;

int32_t orExternal(int32_t port, int32_t external) {
    // Example: port 0 or -1 gives the external port; 8080 stays 8080.
    return port < 1 ? external : port;
}

enum class AddressFamily { IPv4, IPv6, Unknown, Invalid };

// Numeric only: a peer address is never looked up by name. An IPv4 peer
// of a dual-stack listener appears as ::ffff:a.b.c.d and is an IPv4 address.
AddressFamily classify(std::string& address) {
    // Default hints allow any family, so ai_family tells IPv4 from IPv6.
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    // AI_NUMERICHOST makes a host name fail here instead of starting a name lookup. A failure or
    // an empty result counts as Invalid.
    if (::getaddrinfo(address.c_str(), nullptr, &hints, &found) != 0 || !found) {
        return AddressFamily::Invalid;
    }
    AddressFamily family = AddressFamily::Unknown;
    if (found->ai_family == AF_INET) {
        family = AddressFamily::IPv4;
    } else if (found->ai_family == AF_INET6) {
        family = AddressFamily::IPv6;
        // The last four bytes of a v4-mapped address hold the IPv4 address.
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(found->ai_addr);
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
            char text[INET_ADDRSTRLEN] = {};
            // If the conversion fails, the address keeps its mapped form and is reported as IPv6.
            if (::inet_ntop(AF_INET, &in6->sin6_addr.s6_addr[12], text, sizeof(text))) {
                // Overwrites the caller's string, so the route stores the dotted IPv4 form.
                address = text;
                family = AddressFamily::IPv4;
            }
        }
    }
    ::freeaddrinfo(found);
    return family;
}

} // namespace

namespace tidelink::service {

WSocketFactory::WSocketFactory(const tideplay::ConnectionOptions& options) : options_(options) {
    // An unset type defaults to STREAM; any other explicit type is rejected before the factory can
    // be used.
    if (!options_.hasInetType()) {
        options_.setInetType(tideplay::STREAM);
    }
    if (options_.getInetType() != tideplay::STREAM) {
        throw TTidelinkTransportError("WSocketFactory serves STREAM connections only");
    }
}

std::string WSocketFactory::getTransportName() {
    return inetEndpointScheme;
}

std::shared_ptr<TTransport> WSocketFactory::getTransport(const Description& description) {
    return getTransport(defaultEndpoint(description));
}

std::shared_ptr<TTransport> WSocketFactory::getTransport(const Endpoint& endpoint) {
    InetEndpoint inet = endpoint.getInetEndpoint();
    auto socket = std::make_shared<NumericAddressSocket>(inet.address, orExternal(inet.port, externalPlainPort()));
    // Time-outs go on the raw socket before any buffering wrapper, since the wrapper is only
    // returned as a TTransport.
    applyTimeouts(*socket);
    return maybeBuffered(socket);
}

std::shared_ptr<TTransport> WSocketFactory::getSecureTransport(const Description&) {
    // The description is ignored: every such transport goes to localhost on the external secure
    // port and authenticates the peer.
    return getSecureTransport(secureDefaultEndpoint(), "", true, false);
}

std::shared_ptr<TTransport> WSocketFactory::getSecureTransport(const Endpoint& endpoint, const std::string&,
                                                               bool authenticatePeer, bool) {
    InetEndpoint inet = endpoint.getInetEndpoint();
    auto socket =
        makeSecureClientSocket(inet.address, orExternal(inet.port, externalSecurePort()), authenticatePeer);
    applyTimeouts(*socket);
    return maybeBuffered(socket);
}

std::shared_ptr<WTransportFactoryIf::TServerTransport> WSocketFactory::getServerTransport(
    const Description& description) {
    return getServerTransport(defaultEndpoint(description));
}

std::shared_ptr<WTransportFactoryIf::TServerTransport> WSocketFactory::getServerTransport(const Endpoint& endpoint) {
    InetEndpoint inet = endpoint.getInetEndpoint();
    // The endpoint's address is ignored, because listeners bind the wildcard address.
    return std::make_shared<BackoffServerSocket<apache::thrift::transport::TServerSocket>>(
        listenerWildcardAddress(), orExternal(inet.port, externalPlainPort()));
}

std::shared_ptr<WTransportFactoryIf::TServerTransport> WSocketFactory::getSecureServerTransport(
    const Description& description) {
    // Listeners made from a description always authenticate peers.
    return getSecureServerTransport(defaultEndpoint(description), true);
}

std::shared_ptr<WTransportFactoryIf::TServerTransport> WSocketFactory::getSecureServerTransport(
    const Endpoint& endpoint, bool authenticatePeer) {
    InetEndpoint inet = endpoint.getInetEndpoint();
    return makeSecureServerSocket(orExternal(inet.port, externalSecurePort()), authenticatePeer);
}

Endpoint WSocketFactory::defaultEndpoint(const Description& description) {
    // Example: security 3 has bit 1 set and picks the secure port, while security 2 picks the
    // plain port.
    const bool secure = (description.security & kExternalEncryption) != 0;
    return InetEndpoint("localhost", secure ? externalSecurePort() : externalPlainPort());
}

Endpoint WSocketFactory::secureDefaultEndpoint() {
    return InetEndpoint("localhost", externalSecurePort());
}

void WSocketFactory::applyTimeouts(TSocket& socket) {
    // Each time-out is set only when the options carry it; otherwise the socket keeps the library
    // default.
    if (options_.hasConnectionTimeout()) {
        socket.setConnTimeout(options_.getConnectionTimeout());
    }
    if (options_.hasReceiveTimeout()) {
        socket.setRecvTimeout(options_.getReceiveTimeout());
    }
    if (options_.hasSendTimeout()) {
        socket.setSendTimeout(options_.getSendTimeout());
    }
}

std::shared_ptr<TTransport> WSocketFactory::maybeBuffered(std::shared_ptr<TTransport> socket) const {
    if (!options_.isBuffered()) {
        return socket;
    }
    // Its message-size budget starts afresh with each message, so a
    // long-lived connection never runs out of it.
    return std::make_shared<tidelink::service::PerMessageBufferedTransport>(socket, kBufferSize, kBufferSize);
}

std::string WSocketFactory::getConnectionMetadata(const Route& route) {
    JsonSimplex json(':', ',');
    std::ostringstream out;
    // The first write opens the object and marks that a pair follows. The second closes it, so
    // both ports end up in one object.
    json.write(out, JsonSimplex::Field(kSecurePortKey, route.securePort),
               JsonSimplex::BeginObject | JsonSimplex::PairFollows);
    json.write(out, JsonSimplex::Field(kUnsecurePortKey, route.unsecurePort), JsonSimplex::EndObject);
    return out.str();
}

void WSocketFactory::getRouteFromConnectionMetadata(Route& route, const std::string& metadata,
                                                    std::shared_ptr<TTransport> transport) {
    // Any transport that is not a TSocket, a buffered wrapper included, leaves the route
    // unchanged.
    auto socket = std::dynamic_pointer_cast<TSocket>(transport);
    if (!socket) {
        TPLOGE("Could not construct route from metadata. Instance of TSocket not passed in");
        return;
    }
    // Every early return up to the address check leaves the route exactly as it was.
    if (metadata.empty()) {
        TPLOGW("Connection metadata not available.");
        return;
    }
    std::string address = socket->getPeerAddress();
    if (address.empty()) {
        TPLOGW("Remote socket address could not be obtained");
        return;
    }
    AddressFamily family = AddressFamily::Invalid;
    try {
        // classify may rewrite address into its IPv4 form before it is stored.
        family = classify(address);
    } catch (const std::exception& error) {
        TPLOGW("Exception when identifying ip address family : %s", error.what());
        return;
    }
    switch (family) {
    case AddressFamily::Invalid:
        TPLOGW("Remote socket address is invalid");
        return;
    case AddressFamily::IPv6:
        route.__set_ipv6(address);
        TPLOGD("%s is an ipv6 address", hashForLog(address).c_str());
        break;
    case AddressFamily::IPv4:
        route.__set_ipv4(address);
        TPLOGD("%s is an ipv4 address", hashForLog(address).c_str());
        break;
    case AddressFamily::Unknown:
        // An unknown family sets no address, but the ports from the metadata are still read below.
        TPLOGD("%s is in an unknown format", hashForLog(address).c_str());
        break;
    }

    JsonSimplex json(':', ',');
    std::istringstream in(metadata);
    // Fields are read until the stream ends. A repeated key overwrites the earlier value, and an
    // unknown key is only logged.
    while (!in.eof()) {
        JsonSimplex::Field field = json.parse(in);
        if (field.key == kSecurePortKey) {
            route.__set_securePort(parseInt(field.value));
        } else if (field.key == kUnsecurePortKey) {
            route.__set_unsecurePort(parseInt(field.value));
        } else {
            TPLOGW("Ignoring unexpected field in header: Key :%s, Value: %s", field.key.c_str(), field.value.c_str());
        }
    }
}

} // namespace tidelink::service
