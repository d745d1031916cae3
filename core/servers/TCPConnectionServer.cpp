/*
 * Builds an external TCP server on every address at the given port, plain or TLS as secure says.
 * The constructor makes a socket factory from the default connection options and keeps it as the
 * transport factory. It derives the server transport from that factory and calls prepareListener.
 * It then creates a ProcessTCPConnection that shares the factory and the forwarding engine, and
 * starts it on its own thread. The three-argument form passes default Limits.
 */
#include "core/servers/TCPConnectionServer.h"

#include "core/servers/SocketForwardEngine.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/core/ConnectionOptions.h"
#include "sdk/cpp/core/InetEndpoint.h"
#include "sdk/cpp/core/WSocketFactory.h"
#include "sdk/thrift/core/TidelinkConstants.h"

namespace {
constexpr char kLogTag[] = "tcp-connection-server";
}

namespace tidelink::service {

TCPConnectionServer::TCPConnectionServer(std::shared_ptr<tidelink::base::SocketForwardEngine> engine, int32_t port,
                                         bool secure)
    : TCPConnectionServer(std::move(engine), port, secure, ProcessTCPConnection::Limits()) {}

TCPConnectionServer::TCPConnectionServer(std::shared_ptr<tidelink::base::SocketForwardEngine> engine, int32_t port,
                                         bool secure, ProcessTCPConnection::Limits limits)
    : AuthorizationServer(secure), port_(port) {
    auto factory = std::make_shared<WSocketFactory>(tideplay::defaultConnectionOptions());
    transportFactory_ = factory;
    InetEndpoint endpoint("*", port);
    serverTransport_ = secure ? factory->getSecureServerTransport(Endpoint(endpoint), true)
                              : factory->getServerTransport(Endpoint(endpoint));
    prepareListener();
    auto processor = std::make_shared<ProcessTCPConnection>(secure, factory, std::move(engine), port, limits);
    connectionProcessor_ = processor;
    // The processor's thread runs from construction on, before any client can arrive.
    processorThread_ = tidelink::service::ThreadHandle(processor);
    processorThread_.start();
    TPLOGI("AuthorizationServer(%s) for tcp transport listening on port %u", kind(), static_cast<unsigned>(port));
}

TCPConnectionServer::~TCPConnectionServer() = default;

// The name comes from the stack's inet channel constant.
std::string TCPConnectionServer::getTransportName() {
    return TidelinkConstants::get().channelInet;
}

} // namespace tidelink::service
