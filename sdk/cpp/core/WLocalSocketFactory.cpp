/*
 * Maps service descriptions to Unix-domain socket paths in the working folder and builds plain
 * clients and listeners on them. Each Description overload derives an endpoint with
 * defaultEndpoint and delegates to its Endpoint overload. Every secure and route-metadata method
 * throws through refuse, and server creation deletes any file at the path before the listener is
 * made.
 */
#include "sdk/cpp/core/WLocalSocketFactory.h"

#include "sdk/cpp/core/BackoffServerSocket.h"
#include "sdk/cpp/core/EndpointSchemes.h"
#include "sdk/cpp/core/SocketNameTable.h"
#include "sdk/cpp/core/StackPlatform.h"

#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>

#include <unistd.h>

namespace {

using apache::thrift::transport::TTransportException;

// Being noreturn lets the refusing overrides end without a return statement. Each refusal is an
// UNKNOWN TTransportException carrying the given text.
[[noreturn]] void refuse(const char* text) {
    throw TTransportException(TTransportException::UNKNOWN, text);
}

} // namespace

namespace tidelink::service {

std::string WLocalSocketFactory::getTransportName() {
    return localEndpointScheme;
}

std::shared_ptr<WTransportFactoryIf::TTransport> WLocalSocketFactory::getTransport(const Description& description) {
    return getTransport(defaultEndpoint(description));
}

std::shared_ptr<WTransportFactoryIf::TTransport> WLocalSocketFactory::getTransport(const Endpoint& endpoint) {
    // The path constructor makes a Unix-domain client, which does not connect until it is opened.
    return std::make_shared<apache::thrift::transport::TSocket>(endpoint.getLocalEndpoint().path);
}

std::shared_ptr<WTransportFactoryIf::TTransport> WLocalSocketFactory::getSecureTransport(const Description&) {
    refuse("local secured transport not supported");
}

std::shared_ptr<WTransportFactoryIf::TTransport> WLocalSocketFactory::getSecureTransport(const Endpoint&,
                                                                                         const std::string&, bool,
                                                                                         bool) {
    refuse("local secured transport not supported");
}

std::shared_ptr<WTransportFactoryIf::TServerTransport> WLocalSocketFactory::getServerTransport(
    const Description& description) {
    return getServerTransport(defaultEndpoint(description));
}

std::shared_ptr<WTransportFactoryIf::TServerTransport> WLocalSocketFactory::getServerTransport(
    const Endpoint& endpoint) {
    const std::string path = endpoint.getLocalEndpoint().path;
    ::unlink(path.c_str());
    return std::make_shared<BackoffServerSocket<apache::thrift::transport::TServerSocket>>(path);
}

std::shared_ptr<WTransportFactoryIf::TServerTransport> WLocalSocketFactory::getSecureServerTransport(
    const Description&) {
    refuse("local secured server transport not supported");
}

std::shared_ptr<WTransportFactoryIf::TServerTransport> WLocalSocketFactory::getSecureServerTransport(const Endpoint&,
                                                                                                     bool) {
    refuse("local secured server transport not supported");
}

Endpoint WLocalSocketFactory::defaultEndpoint(const Description& description) {
    // Example: a sid the table names 12, with security 2, gives <working folder>/12.ss, and with
    // security 0 gives 12.sk. Any nonzero security value picks .ss, unlike the TCP factory, which
    // tests only bit 1.
    return LocalEndpoint(stackPlatform().workingFolder() + "/" + SocketNameTable::instance().nameFor(description.sid) +
                         (description.security != 0 ? ".ss" : ".sk"));
}

std::string WLocalSocketFactory::getConnectionMetadata(const Route&) {
    // Route metadata carries TCP port numbers, which a Unix-domain path does not have.
    refuse("getConnectionMetadata should not be called on local transport");
}

void WLocalSocketFactory::getRouteFromConnectionMetadata(Route&, const std::string&, std::shared_ptr<TTransport>) {
    refuse("getRouteFromConnectionMetadata should not be called on local transport");
}

} // namespace tidelink::service
