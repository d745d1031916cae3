/*
 * Starts and stops the two auth Thrift servers and installs the hooks that let authenticated
 * transports be checked. Both are threaded servers on an internal server transport, with a guarded
 * processor, per-message buffered transports and a limited binary protocol. The internal one
 * registers its description with the registrar first, and the external one gets a receive timeout.
 * installAuthenticatedTransports and removeAuthenticatedTransports set and reset three
 * process-wide hooks together, and cleanupAuthServerData forgets every auth record.
 */
#include "core/auth/AuthServers.h"

#include "core/auth/AuthDaemonExternalService.h"
#include "core/auth/AuthDaemonInternalService.h"
#include "core/auth/Authenticator.h"
#include "core/servers/TTidelinkAuthenticatedTransport.h"
#include "interfaces/registrar/Registrar.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/core/ClientFactory.h"
#include "sdk/cpp/core/TTransportManager.h"
#include "sdk/thrift/core/BaseThriftServer.h"
#include "sdk/thrift/core/GuardedProcessor.h"
#include "sdk/thrift/core/LimitedBinaryProtocolFactory.h"
#include "sdk/thrift/core/PerMessageBufferedTransport.h"
#include "sdk/thrift/core/ServiceDescriptions.h"

#include <thrift/server/TThreadedServer.h>
#include <thrift/transport/TServerSocket.h>

namespace {
constexpr char kLogTagInternal[] = "authd.in";
constexpr char kLogTagExternal[] = "authd.ex";

// Both callers pass the raw server straight to makeThriftServerThread. A threaded server serves
// each client connection on a thread of its own.
apache::thrift::server::TServer* threadedServer(std::shared_ptr<apache::thrift::TProcessor> processor,
                                                std::shared_ptr<apache::thrift::transport::TServerTransport> socket) {
    return new apache::thrift::server::TThreadedServer(
        tidelink::service::guardProcessor(std::move(processor)), std::move(socket),
        std::make_shared<tidelink::service::PerMessageBufferedTransportFactory>(),
        std::make_shared<tidelink::service::LimitedBinaryProtocolFactory>());
}
} // namespace

namespace tidelink::service {

ThreadHandle newAuthInternalServer() {
    {
        // The block scopes a kLogTag so that this line logs under the internal tag.
        constexpr const char* kLogTag = kLogTagInternal;
        TPLOGI("Instantiating Auth Internal server...");
    }
    TTransportManager manager;
    auto service = std::make_shared<AuthDaemonInternalService>(Authenticator::getInstance());
    {
        auto registrar = ClientFactory::getRegistrarClient(RegistrarDescription(), ClientFactory::OptionMap());
        Description registered;
        // The service is registered before its socket is opened; the description the registrar
        // returns is not used.
        registrar->registerService(registered, AuthInternalDescription(), {});
    }
    auto socket = manager.getInternalServerTransport(AuthInternalDescription());
    return makeThriftServerThread(threadedServer(std::make_shared<AuthDaemonInternalProcessor>(service), socket));
}

void stopAuthInternalServer(ThreadHandle& thread) {
    constexpr const char* kLogTag = kLogTagInternal;
    TPLOGI("Stopping Auth Internal server...");
    stopThriftServerThread(thread);
}

ThreadHandle newAuthExternalServer(std::shared_ptr<tidelink::base::SocketForwardEngine> engine,
                                   const AuthServerLimits& limits) {
    {
        constexpr const char* kLogTag = kLogTagExternal;
        TPLOGI("Instantiating AuthDaemonExternal server...");
    }
    TTransportManager manager;
    auto service = std::make_shared<AuthDaemonExternalService>(Authenticator::getInstance(), std::move(engine));
    auto socket = manager.getInternalServerTransport(getAuthExternalDescription());
    // The receive timeout applies only when the transport manager returns a plain TServerSocket;
    // any other transport keeps its own timeouts.
    if (auto* server = dynamic_cast<apache::thrift::transport::TServerSocket*>(socket.get())) {
        server->setRecvTimeout(limits.externalReceiveTimeoutMs);
    }
    return makeThriftServerThread(threadedServer(std::make_shared<AuthDaemonExternalProcessor>(service), socket));
}

void stopAuthExternalServer(ThreadHandle& thread) {
    constexpr const char* kLogTag = kLogTagExternal;
    TPLOGI("Stopping AuthDaemonExternal server...");
    stopThriftServerThread(thread);
}

void installAuthenticatedTransports() {
    TTransportManager::installAuthenticatedTransportMaker(
        [](std::shared_ptr<apache::thrift::transport::TTransport> socket, const std::string& channel,
           const Description& service, const AuthToken& token) -> std::shared_ptr<TTidelinkTransport> {
            return std::make_shared<TTidelinkAuthenticatedTransport>(0, std::move(socket), channel, service, token);
        });
    // Each token check opens a fresh client to the internal auth service and asks it, so checks
    // need that server reachable.
    TTidelinkAuthenticatedTransport::installTokenChecker(
        [](const AuthToken& token, const std::string& sid, const std::string& otherDevice, int32_t serviceVersion) {
            ClientFactory::ScopedTransportClient<AuthDaemonInternalClient> client(
                ClientFactory::getProtocolForDescription(AuthInternalDescription(), ClientFactory::OptionMap()));
            AuthResult result;
            client.checkToken(result, token, sid, otherDevice, serviceVersion);
            return result;
        });
    // A refused token makes the authenticator forget that peer by uuid.
    TTidelinkAuthenticatedTransport::installTokenRefusedHandler(
        [](const std::string& peerUuid) { Authenticator::getInstance().forgetPeer(peerUuid); });
}

void removeAuthenticatedTransports() {
    // All three hooks are reset together, undoing installAuthenticatedTransports.
    TTransportManager::installAuthenticatedTransportMaker(nullptr);
    TTidelinkAuthenticatedTransport::installTokenChecker(nullptr);
    TTidelinkAuthenticatedTransport::installTokenRefusedHandler(nullptr);
}

void cleanupAuthServerData() {
    constexpr const char* kLogTag = kLogTagInternal;
    TPLOGI("Reseting Auth Internal server state...");
    // Drops every record the authenticator holds; the servers themselves keep running.
    Authenticator::getInstance().clearRecords();
}

} // namespace tidelink::service
