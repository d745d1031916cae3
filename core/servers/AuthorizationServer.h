#pragma once

#include "core/servers/ProcessConnection.h"
#include "sdk/cpp/core/WTransportFactoryIf.h"
#include "sdk/thrift/core/ThreadHandle.h"

#include <thrift/concurrency/Thread.h>
#include <thrift/transport/TServerTransport.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace tidelink::service {

// The accept loop of one external listening socket. It only accepts and
// queues: the connection processor, on a thread of its own, does the rest.
class AuthorizationServer : public apache::thrift::concurrency::Runnable {
public:
    using TServerTransport = apache::thrift::transport::TServerTransport;

    ~AuthorizationServer() override;

    // Listens, then accepts until stop(). The listening socket and every
    // accepted socket are close-on-exec, and closing the listener leaves
    // the connections accepted from it alone.
    void run() override;
    // Ends the accept loop and stops the processor; the listener stays open
    // until closeListener() or destruction.
    void stop();
    // After the accept thread has ended: frees the port.
    void closeListener();
    virtual std::string getTransportName() = 0;

    bool isSecure() const { return secure_; }
    bool isStopped() const { return stopped_.load(); }
    std::shared_ptr<ProcessConnection> connectionProcessor() const { return connectionProcessor_; }

protected:
    explicit AuthorizationServer(bool secure);
    const char* kind() const { return secure_ ? "encrypted" : "unencrypted"; }
    // Called by the subclass once its listening socket exists.
    void prepareListener();

    std::atomic<bool> stopped_{false};
    bool secure_;
    std::shared_ptr<TServerTransport> serverTransport_;
    std::shared_ptr<ProcessConnection> connectionProcessor_;
    tidelink::service::ThreadHandle processorThread_;
    std::shared_ptr<WTransportFactoryIf> transportFactory_;

private:
    // Orders listen() against stop(), so a stop can never slip in between
    // and leave accept() waiting.
    std::mutex listenMutex_;
};

} // namespace tidelink::service
