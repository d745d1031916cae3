/*
 * Runs the accept loop of one external listener. run() listens under listenMutex_ unless a stop
 * came first, then accepts clients and hands each to the connection processor until stopped_ is
 * set. stop() sets the flag, stops the processor and interrupts the transport under the same
 * mutex, so it lands either before listen, which is then skipped, or after it, where the interrupt
 * reaches accept. closeListener() is separate so the port is freed only once the accept thread has
 * ended; the destructor does all three steps.
 */
#include "core/servers/AuthorizationServer.h"

#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/sslUtil.h"

#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TTransportException.h>

#include <fcntl.h>

using tidelink::base::hashForLog;

namespace {
constexpr char kLogTag[] = "server";

void setCloseOnExec(THRIFT_SOCKET fd) {
    // If F_GETFD fails the descriptor is left as it is.
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

} // namespace

namespace tidelink::service {

AuthorizationServer::AuthorizationServer(bool secure) : secure_(secure) {}

AuthorizationServer::~AuthorizationServer() {
    // The processor is stopped and its thread joined before the listener is closed.
    if (connectionProcessor_) {
        connectionProcessor_->stop();
    }
    processorThread_.join();
    closeListener();
}

void AuthorizationServer::prepareListener() {
    // Only a TServerSocket transport gets these settings; any other transport is left unchanged.
    auto socket = std::dynamic_pointer_cast<apache::thrift::transport::TServerSocket>(serverTransport_);
    if (!socket) {
        return;
    }
    // A listener is closed at every resume and network change; the
    // connections already bridged from it must live on.
    socket->setInterruptableChildren(false);
    // Programs started from this process must not inherit the port or a
    // peer's connection.
    socket->setListenCallback(setCloseOnExec);
    socket->setAcceptCallback(setCloseOnExec);
}

void AuthorizationServer::run() {
    tidelink::base::setCurrentThreadName("server");
    // The transport is created by a subclass; the base class alone has none.
    if (!serverTransport_) {
        TPLOGE("Cannot instantiate the abstract class AuthorizationServer");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(listenMutex_);
        // When stop() came first, listen is skipped and the loop below ends at once.
        if (!stopped_.load()) {
            try {
                serverTransport_->listen();
            } catch (const apache::thrift::transport::TTransportException& error) {
                TPLOGE("AuthorizationServer(%s)::run() listen(): TTransportException %s", kind(), error.what());
                return;
            }
        }
    }
    while (!stopped_.load()) {
        std::shared_ptr<apache::thrift::transport::TTransport> client;
        try {
            // The interrupt from stop() makes accept throw; the exception is logged, the loop test
            // then sees stopped_ and the loop ends.
            client = serverTransport_->accept();
            TPLOGI("new %sclient from %s", secure_ ? "secure " : "",
                   hashForLog(connectionProcessor_->getClientDescription(client)).c_str());
            connectionProcessor_->addConnection(client);
        } catch (const apache::thrift::transport::TTransportException& error) {
            // A client accepted before the failure is closed so its socket does not leak; the loop
            // then accepts again.
            if (client) {
                client->close();
            }
            TPLOGI("** AuthorizationServer(%s)::run accept() TTransportException: %s", kind(), error.what());
        } catch (const std::exception& error) {
            if (client) {
                client->close();
            }
            TPLOGI("** AuthorizationServer(%s)::run accept() std exception: %s", kind(), error.what());
        }
    }
    TPLOGI("** AuthorizationServer(%s)::run stopped", kind());
}

void AuthorizationServer::stop() {
    TPLOGI("AuthorizationServer(%s): stopping...", kind());
    std::lock_guard<std::mutex> lock(listenMutex_);
    // The flag is set before the interrupt, so the loop sees it as soon as accept returns.
    stopped_.store(true);
    if (connectionProcessor_) {
        connectionProcessor_->stop();
    }
    if (serverTransport_) {
        serverTransport_->interrupt();
    }
}

void AuthorizationServer::closeListener() {
    if (serverTransport_) {
        serverTransport_->close();
    }
}

} // namespace tidelink::service
