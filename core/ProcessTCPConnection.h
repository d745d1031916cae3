#pragma once

#include "core/ProcessConnection.h"
#include "sdk/thrift/core/ThreadHandle.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>

namespace tidelink::base {
class SocketForwardEngine;
}

namespace tidelink::service {

// The connection processor of one TCP or TLS external server. Each
// accepted client's handshake runs on a worker of its own under socket
// time-outs, so a client that stays silent holds up no other connection.
class ProcessTCPConnection : public ProcessConnection {
public:
    struct Limits {
        // Receive and send time-out of an accepted socket until it is
        // bridged.
        int handshakeTimeoutMs = 10000;
        // Handshakes running at once; a client beyond it is closed.
        size_t maxHandshakes = 32;
    };

    // The engine must be set (InternalException otherwise).
    ProcessTCPConnection(bool secure, std::shared_ptr<WTransportFactoryIf> transportFactory,
                         std::shared_ptr<tidelink::base::SocketForwardEngine> engine, int32_t port);
    ProcessTCPConnection(bool secure, std::shared_ptr<WTransportFactoryIf> transportFactory,
                         std::shared_ptr<tidelink::base::SocketForwardEngine> engine, int32_t port, Limits limits);
    // Stops the processor when nobody did; clients still queued are closed
    // as they are released.
    ~ProcessTCPConnection() override;

    // Returns after stop(), once every handshake it started has ended
    // (those still running are cut off).
    void run() override;
    // Acts once.
    void stop() override;
    void bridgeClient(const Description& service, std::shared_ptr<TTransport> client,
                      const std::string& rlabel) override;
    // The numeric peer address of a socket, "<None>" for anything else.
    std::string getClientDescription(const std::shared_ptr<TTransport>& client) override;
    void addConnection(std::shared_ptr<TTransport> client) override;

private:
    struct Handshake {
        std::shared_ptr<TTransport> client;
        tidelink::service::ThreadHandle thread;
        bool bridging = false;
        bool done = false;
    };

    void startHandshake(std::shared_ptr<TTransport> client);
    void reapFinished();
    void cutOffHandshakes();
    // False once the processor stops: a client is never handed to the
    // engine after its socket may have been shut down.
    bool claimForBridging(const std::shared_ptr<TTransport>& client);

    std::shared_ptr<tidelink::base::SocketForwardEngine> socketForwardEngine_;
    std::deque<std::shared_ptr<TTransport>> queue_;
    std::mutex monitor_;
    std::condition_variable wakeUp_;
    int32_t port_;
    Limits limits_;

    std::mutex handshakesMutex_;
    std::list<std::shared_ptr<Handshake>> handshakes_;
    bool cuttingOff_ = false;
};

} // namespace tidelink::service
