/*
 * Builds remote-procedure protocols and clients for services on other devices or in this process.
 * createProtocol checks the device key first, then asks the registrar (over a kept connection) for
 * the device's connection info. It gets a transport from a fresh TTransportManager, and for a
 * high-bandwidth request it swaps in a second transport to the peer's announced direct address.
 * In-process clients skip all of this and use a buffered unix-socket transport. Nothing here keeps
 * state of its own except the compiled pattern in populateDirectConnectionInfo.
 */
#include "sdk/cpp/core/ClientFactory.h"

#include "sdk/cpp/base/Configuration.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/core/DeviceValidationCache.h"
#include "sdk/cpp/core/DirectConnectionInfo.h"
#include "sdk/cpp/core/KeptRegistrarConnections.h"
#include "sdk/cpp/core/RouteEndpoint.h"
#include "sdk/cpp/core/SocketNameTable.h"
#include "sdk/cpp/core/WLocalSocketFactory.h"
#include "sdk/cpp/core/WSocketFactory.h"
#include "sdk/cpp/core/WTransportFactoryIf.h"
#include "sdk/cpp/core/standin/TCommTransportFactory.h"
#include "sdk/cpp/core/HandshakeHeaderNames.h"
#include "sdk/cpp/core/TTidelinkTransport.h"
#include "sdk/thrift/core/PerMessageBufferedTransport.h"
#include "sdk/thrift/core/RecordRules.h"
#include "sdk/thrift/core/ServiceDescriptions.h"
#include "sdk/thrift/core/TidelinkConstants.h"

#include <regex>

using tidelink::base::Exception;
using tidelink::base::InternalException;
using tidelink::base::TimeStamp;
using tidelink::base::currentTime;
using tidelink::base::Logger;

namespace {
constexpr char kLogTag[] = "ClientFactory";
constexpr char kHighBandwidth[] = "HIGH_BANDWIDTH";
constexpr uint32_t kInProcessBufferBytes = 8192;

// The performance line of a client's creation: the service id stands in the
// module position.
void perfLine(const char* phase, const tidelink::service::Description& service,
              const tidelink::service::Device& device) {
    // When performance lines at level 1 are off, this returns before reading the clock.
    if (!Logger::instance().perfEnabled(1)) {
        return;
    }
    TimeStamp now;
    currentTime(now);
    // The time prints as seconds.microseconds: 5 s and 1500000 ns give "5.001500".
    Logger::instance().perf(1, __FILE__, __func__, __LINE__,
                            "%li.%06li:tideplay:%s:perf:%s:%s:%s: Tideplay creating client for service %s on device:%s",
                            static_cast<long>(now.seconds), static_cast<long>(now.nanoseconds / 1000),
                            service.sid.c_str(), "public", phase, "TPCreateClient", service.sid.c_str(),
                            device.uuid.c_str());
}

} // namespace

namespace tidelink::service {

std::shared_ptr<ClientFactory::TProtocol> ClientFactory::createClientProtocol(const Device& device,
                                                                              const Description& service,
                                                                              const OptionMap& options) {
    return createProtocol(device, service, options, false);
}

std::shared_ptr<ClientFactory::TProtocol> ClientFactory::createClientProtocolOverItsRoutes(const Device& device,
                                                                                           const Description& service,
                                                                                           const OptionMap& options) {
    return createProtocol(device, service, options, true);
}

std::shared_ptr<ClientFactory::TProtocol> ClientFactory::createProtocol(const Device& device,
                                                                        const Description& service,
                                                                        const OptionMap& options, bool itsRoutes) {
    perfLine("start", service, device);
    // The key check runs before any registrar call or connection, so a refused service costs no
    // network work.
    if (requiresAuthenticatedExternalEncryption(service)) {
        ValidationDataRecord record;
        if (!DeviceValidationCache::getInstance().getValidKeyFor(device.uuid, record)) {
            TPLOGE("No certificate available for secure connection for service %s on device %s", service.sid.c_str(),
                   device.uuid.c_str());
            throw InternalException("Unable to create client. No certificate available for secure connection");
        }
    }
    // Evaluated before the registrar lookup, so a service that may not go direct throws before any
    // connection.
    const bool direct = isDirectApplicationConnection(service, options);
    ConnectionInfo info;
    getConnectionInfo(info, device);
    // The registrar's destination is replaced wholesale by the caller's device, routes included.
    if (itsRoutes) {
        info.destination = device;
    }
    std::shared_ptr<TTransport> transport = getTransportManager(options)->getTransport(info, service);
    // The first transport is only used to learn the direct address; the one returned here replaces
    // it.
    if (direct) {
        transport = getTransportForDirectApplicationConnection(transport, service, options, info);
    }
    auto protocol = TTransportManager::protocolFactory("bin", transport);
    perfLine("end", service, device);
    return protocol;
}

std::unique_ptr<ClientFactory::ScopedTransportClient<RegistrarClient>> ClientFactory::getRegistrarClient(
    const Description& registrar, const OptionMap& options) {
    // The ScopedTransportClient constructor opens the buffered unix-socket transport, so a failed
    // open throws here.
    return std::make_unique<ScopedTransportClient<RegistrarClient>>(getProtocolForDescription(registrar, options));
}

std::shared_ptr<ClientFactory::TProtocol> ClientFactory::getProtocolForDescription(const Description& service,
                                                                                   const OptionMap& /*options*/) {
    // The same bytes, written once per message and read a block at a time
    // rather than one system call per field.
    auto buffered = std::make_shared<tidelink::service::PerMessageBufferedTransport>(
        TTransportManager::getInternalTransport(service), kInProcessBufferBytes, kInProcessBufferBytes);
    return TTransportManager::protocolFactory("bin", std::move(buffered));
}

void ClientFactory::getConnectionInfo(ConnectionInfo& info, const Device& device) {
    KeptRegistrarConnections::instance().use(
        [&](RegistrarClient& registrar) { registrar.getConnectionInfo(info, device.uuid); });
    // An empty destination uuid is how an unknown device comes back; the caller's own description
    // then stands in.
    if (info.destination.uuid.empty()) {
        info.destination = device;
    }
}

std::shared_ptr<TTransportManager> ClientFactory::getTransportManager(const OptionMap& options) {
    tideplay::ConnectionOptions connectionOptions;
    // The configured token is set before the caller's options are read, so fromStringMap sees the
    // options last.
    connectionOptions.setAccessToken(
        tidelink::base::Configuration::getInstance().getOrDefault("access-token", "uninit-value"));
    connectionOptions.fromStringMap(options);
    return std::make_shared<TTransportManager>(connectionOptions);
}

bool ClientFactory::isDirectApplicationConnection(const Description& service, const OptionMap& options) {
    auto found = options.find(kHighBandwidth);
    // Only the exact text "true" counts: "TRUE" or "1" gives false without checking the service.
    if (found == options.end() || found->second != "true") {
        return false;
    }
    if (allowsDirectConnection(service)) {
        return true;
    }
    throw Exception("Service does not allow direct application connection");
}

std::shared_ptr<ClientFactory::TTransport> ClientFactory::getTransportForDirectApplicationConnection(
    std::shared_ptr<TTransport> transport, const Description& service, const OptionMap& options,
    ConnectionInfo& info) {
    // The open runs the handshake, which fills the peer's application connection info read below;
    // the connection is then closed.
    transport->open();
    transport->close();
    OptionMap directOptions = options;
    // The options for the second transport no longer ask for the high-bandwidth path.
    directOptions[kHighBandwidth] = "false";
    // Only a TTidelinkTransport carries the connection info; any other transport type is refused.
    auto* tidelink = dynamic_cast<TTidelinkTransport*>(transport.get());
    if (!tidelink) {
        throw InternalException("Failed to get direct application connection, TTidelinkTransport cast failed.");
    }
    const std::string text = tidelink->getAppConnectionInfo();
    if (text.empty()) {
        throw InternalException("Failed to get direct application connection info.");
    }
    TPLOGI("Direct connection info: %s", text.c_str());
    // This writes into info.destination, so the transport built next goes to the announced
    // address.
    populateDirectConnectionInfo(info.destination, text);
    return getTransportManager(directOptions)->getTransport(info, service);
}

void ClientFactory::populateDirectConnectionInfo(Device& device, const std::string& info) {
    // Compiled once on first use and never freed, so later calls skip the compile.
    static const std::regex* pattern = new std::regex(HandshakeHeaderNames::appConnInfoPattern);
    std::smatch match;
    if (!std::regex_search(info, match, *pattern)) {
        throw Exception("Failed to parse direct connection info: " + info);
    }
    // The first capture group of the pattern names the channel.
    const std::string channel = match[1].str();
    TPLOGD("Direct connection info channel: %s", channel.c_str());
    // The route lookup comes before the channel check, so an unknown non-inet channel reports
    // "route not found".
    auto route = device.routes.find(channel);
    if (route == device.routes.end()) {
        throw InternalException("Failed to populate route, route not found for channel: " + channel);
    }
    if (channel != TidelinkConstants::get().channelInet) {
        throw InternalException("Failed to populate route, channel not supported: " + channel);
    }
    // Only the inet route that the text names changes; the other routes are left as they were.
    setRouteFromDirectConnectionInfo(route->second, info);
}

} // namespace tidelink::service
