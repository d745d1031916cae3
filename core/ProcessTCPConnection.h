#pragma once

#include "core/ProcessConnection.h"
#include "sdk/thrift/core/ThreadHandle.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tidelink::base {
class SocketForwardEngine;
}

namespace tidelink::service {

// The connection processor of one TCP or TLS external server. Each
// accepted client's handshake runs on a worker of its own, and the peer
// has one deadline for its whole head (its TLS handshake included), so a
// client that stays silent or trickles holds up no other connection. A peer
// address holds a few handshakes at most; when all are taken, a newcomer
// takes the oldest waiting one of the peer that holds the most.
class ProcessTCPConnection : public ProcessConnection {
public:
    struct Limits {
        // The whole head must be in within it; it is also the receive and
        // send time-out of an accepted socket until it is bridged.
        int handshakeTimeoutMs = 10000;
        // Handshakes running at once.
        size_t maxHandshakes = 32;
        // Handshakes of one peer address at once; a client beyond it is
        // closed.
        size_t maxHandshakesPerPeer = 4;
        // Descriptors below the process's limit that connections from the
        // network never take: a client accepted into them is closed at
        // once, so the program keeps room for its own work (the registrar,
        // the TV connections, the web server) however many peers connect.
        size_t reservedDescriptors = 256;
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
    // Closes a client that took a reserved descriptor; queues the others.
    void addConnection(std::shared_ptr<TTransport> client) override;

protected:
    void requestReceived(const std::shared_ptr<TTransport>& client) override;
    void releaseClient(const std::shared_ptr<TTransport>& client) override;

private:
    using Clock = std::chrono::steady_clock;

    // Fields other than thread are guarded by handshakesMutex_. The socket
    // is only shut down from outside while neither released nor bridging,
    // so its descriptor is never one that was closed and reused.
    struct Handshake {
        std::shared_ptr<TTransport> client;
        tidelink::service::ThreadHandle thread;
        std::string peer;
        int fd = -1;
        Clock::time_point deadline;
        // Waiting for the peer's head.
        bool idle = true;
        // Shut down by the processor (deadline, dropped, stopping).
        bool cutOff = false;
        // Closed by its own handshake.
        bool released = false;
        bool bridging = false;
        bool done = false;
    };

    // False when the client was refused (and closed).
    bool admit(const std::shared_ptr<TTransport>& client, const std::string& peer);
    void startHandshake(std::shared_ptr<TTransport> client);
    void reapFinished();
    void cutOffHandshakes();
    // Cuts off the idle handshakes whose deadline has passed; answers the
    // next deadline still to come.
    std::optional<Clock::time_point> cutOffExpired();
    // Under handshakesMutex_.
    void cutOff(Handshake& handshake);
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
