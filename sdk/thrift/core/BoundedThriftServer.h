#pragma once

#include "sdk/thrift/core/ThreadHandle.h"

#include <thrift/server/TServer.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tidelink::service {

// A remote-procedure server that serves its connections at once on a few
// workers, for services that other devices reach: each request must be in
// within a deadline, and one peer holds only a few workers, so a slow or
// silent caller delays nobody else. While every worker is busy, new
// connections wait in the listening socket's backlog.
class BoundedThriftServer : public apache::thrift::server::TServer {
public:
    using TTransport = apache::thrift::transport::TTransport;

    struct Limits {
        size_t workers = 8;
        // From the connection's start, or from the previous answer, to the
        // last byte of the next request.
        int requestDeadlineMs = 5000;
        // Connections of one peer at once; one beyond it is closed.
        size_t connectionsPerPeer = 2;
    };
    // The peer of an accepted connection; connections with an empty peer
    // (this process's own callers) have no per-peer cap.
    using PeerOf = std::function<std::string(const std::shared_ptr<TTransport>&)>;

    BoundedThriftServer(const std::shared_ptr<apache::thrift::TProcessor>& processor,
                        const std::shared_ptr<apache::thrift::transport::TServerTransport>& serverTransport,
                        const std::shared_ptr<apache::thrift::transport::TTransportFactory>& transportFactory,
                        const std::shared_ptr<apache::thrift::protocol::TProtocolFactory>& protocolFactory,
                        Limits limits, PeerOf peerOf);
    // A processor made for each connection.
    BoundedThriftServer(const std::shared_ptr<apache::thrift::TProcessorFactory>& processorFactory,
                        const std::shared_ptr<apache::thrift::transport::TServerTransport>& serverTransport,
                        const std::shared_ptr<apache::thrift::transport::TTransportFactory>& transportFactory,
                        const std::shared_ptr<apache::thrift::protocol::TProtocolFactory>& protocolFactory,
                        Limits limits, PeerOf peerOf);
    ~BoundedThriftServer() override;

    // Returns after stop(), once every connection has ended (those still
    // being served are cut off).
    void serve() override;
    void stop() override;

private:
    // Fields other than client are guarded by mutex_; the socket is only
    // shut down from outside while it is not closed, so its descriptor is
    // never one that was closed and reused.
    struct Connection {
        std::shared_ptr<TTransport> client;
        std::string peer;
        int fd = -1;
        bool closed = false;
    };

    void work();
    void serveConnection(const std::shared_ptr<Connection>& connection);
    bool mayServe(const std::string& peer) const;

    Limits limits_;
    PeerOf peerOf_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
    std::list<std::shared_ptr<Connection>> waiting_;
    std::list<std::shared_ptr<Connection>> serving_;
    std::vector<ThreadHandle> workers_;
};

} // namespace tidelink::service
