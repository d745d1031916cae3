#pragma once

#include "interfaces/core/core_types.h"
#include "sdk/cpp/core/WTransportFactoryIf.h"

#include <thrift/concurrency/Thread.h>
#include <thrift/transport/TTransport.h>

#include <atomic>
#include <memory>
#include <string>

namespace tidelink::service {

// Takes the clients that one external server accepts, runs the accepting
// side of the handshake on each, records the calling device and bridges
// the connection to the in-process service it asked for.
class ProcessConnection : public apache::thrift::concurrency::Runnable {
public:
    using TTransport = apache::thrift::transport::TTransport;

    ProcessConnection(bool secure, std::shared_ptr<WTransportFactoryIf> transportFactory);
    ~ProcessConnection() override;

    void run() override = 0;
    virtual void stop() = 0;
    // The handshake, the device record and the bridge of one client; a
    // refused or failed client is closed and nothing else happens.
    virtual void run_handshake(std::shared_ptr<TTransport> client);
    virtual void bridgeClient(const Description& service, std::shared_ptr<TTransport> client,
                              const std::string& rlabel) = 0;
    virtual std::string getClientDescription(const std::shared_ptr<TTransport>& client) = 0;
    virtual void addConnection(std::shared_ptr<TTransport> client) = 0;

    bool isSecure() const { return secure_; }
    bool isStopped() const { return stopped_.load(); }

protected:
    static void closeQuietly(const std::shared_ptr<TTransport>& client);
    // The client's request head is in: its handshake no longer waits for
    // the peer.
    virtual void requestReceived(const std::shared_ptr<TTransport>& client);
    // Closes the client of a handshake that failed or was refused.
    virtual void releaseClient(const std::shared_ptr<TTransport>& client);
    const char* kind() const { return secure_ ? "encrypted" : "unencrypted"; }

    std::atomic<bool> stopped_{false};
    bool secure_;
    std::shared_ptr<WTransportFactoryIf> transportFactory_;
};

} // namespace tidelink::service
