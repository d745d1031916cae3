#pragma once

#include "sdk/thrift/core/ThreadHandle.h"

#include <thrift/server/TServer.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace apache::thrift::transport {
class TSocket;
}

namespace tidelink::service {

// A remote-procedure server for services that other devices reach. It
// serves requests, not connections: one loop holds every connection and
// does all of their reading and writing without blocking, and a worker is
// taken only by a request that has arrived whole, for as long as its
// handler runs. A peer (a network address) holds a few connections and
// has a few requests served at once; a free worker serves the waiting
// peer whose turn is longest past; at the total cap a newcomer takes the
// place of a waiting connection of a peer that holds the most, the one
// whose peer was served last (PeerShareRules). So no set of slow, silent
// or busy peers keeps another one out, and connections that wait are
// bounded.
class BoundedThriftServer : public apache::thrift::server::TServer {
public:
    using TTransport = apache::thrift::transport::TTransport;

    struct Limits {
        // Requests served at once.
        size_t workers = 8;
        // From a connection's start, or from its previous answer, to the
        // last byte of its next request; also the longest an answer may
        // wait for the peer to take it.
        int requestDeadlineMs = 5000;
        // Connections of one peer at once; one beyond it is closed.
        size_t connectionsPerPeer = 2;
        // Connections of all peers on the network at once. A held
        // connection costs no thread, only its descriptors (three with its
        // bridge) and what it has sent.
        size_t maxConnections = 128;
        // Requests of one peer served at once.
        size_t requestsPerPeer = 1;
        // The longest request; a longer one ends its connection.
        size_t maxRequestBytes = 64 * 1024;
        // The pause before the next accept when the process has no
        // descriptor left for it.
        int acceptRetryMs = 100;
        // Peers whose last turn is remembered; beyond it the longest past
        // of those without a connection is forgotten.
        size_t rememberedPeers = 256;
    };
    // The peer of an accepted connection; connections with an empty peer
    // (this process's own callers) count against no cap or budget.
    using PeerOf = std::function<std::string(const std::shared_ptr<TTransport>&)>;

    // A processor is made for each connection, with the accepted socket as
    // its transport. Requests are read and answers written with the
    // protocol factory's protocols. The threads are called "<name>-io" and
    // "<name>-worker" (name: at most 8 bytes).
    BoundedThriftServer(const std::shared_ptr<apache::thrift::TProcessorFactory>& processorFactory,
                        const std::shared_ptr<apache::thrift::transport::TServerTransport>& serverTransport,
                        const std::shared_ptr<apache::thrift::protocol::TProtocolFactory>& protocolFactory,
                        Limits limits, PeerOf peerOf, std::string name);
    ~BoundedThriftServer() override;
    BoundedThriftServer(const BoundedThriftServer&) = delete;
    BoundedThriftServer& operator=(const BoundedThriftServer&) = delete;

    // Returns after stop(), once the requests being served are done and
    // every connection is closed.
    void serve() override;
    void stop() override;

private:
    using Clock = std::chrono::steady_clock;

    enum class Stage {
        // Waiting for the peer's next request (or the rest of it).
        Reading,
        // Its request is in, waiting for a worker.
        Queued,
        // A worker runs its request.
        Serving,
        // Its answer is being written.
        Answering,
        // To be closed by the loop.
        Ending,
    };

    // Stage is guarded by mutex_. The other fields belong to the loop
    // while the stage is Reading, Answering or Ending, and to the worker
    // that took the request while it is Queued or Serving.
    struct Connection {
        std::shared_ptr<apache::thrift::transport::TSocket> socket;
        int fd = -1;
        std::string peer;
        std::shared_ptr<apache::thrift::TProcessor> processor;
        void* context = nullptr;
        Stage stage = Stage::Reading;
        Clock::time_point deadline;
        // Bytes read and not yet taken by a request.
        std::vector<uint8_t> received;
        // received holds no whole request below this size.
        size_t wanted = 1;
        std::vector<uint8_t> request;
        std::string answer;
        size_t answered = 0;
        bool endAfterAnswer = false;
    };
    using ConnectionPtr = std::shared_ptr<Connection>;

    enum class RequestCheck { Whole, Partial, Malformed };

    void loop(int listener);
    void acceptAll(int listener);
    void admit(int fd);
    void receive(const ConnectionPtr& connection);
    void takeRequests(const ConnectionPtr& connection);
    void send(const ConnectionPtr& connection);
    void endConnection(const ConnectionPtr& connection);
    void endExpired();
    void work();
    void serveRequest(const ConnectionPtr& connection);
    // Whether the bytes start with a whole request; its length in length.
    RequestCheck checkRequest(const std::vector<uint8_t>& bytes, size_t& length, size_t& wanted);
    void wake();
    // Under mutex_.
    std::vector<ConnectionPtr> networkConnections() const;
    uint64_t lastTurnOf(const std::string& peer) const;
    void noteTurn(const std::string& peer);

    Limits limits_;
    PeerOf peerOf_;
    std::string name_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    Clock::time_point acceptPausedUntil_;

    mutable std::mutex mutex_;
    std::condition_variable queued_;
    bool stopped_ = false;
    // Oldest first.
    std::list<ConnectionPtr> connections_;
    // Requests in arrival order.
    std::deque<ConnectionPtr> waiting_;
    std::map<std::string, size_t> serving_;
    // Peer to the turn its last request was taken at; turns count up.
    std::map<std::string, uint64_t> lastTurn_;
    uint64_t turns_ = 0;
    std::vector<ThreadHandle> workers_;
};

} // namespace tidelink::service
