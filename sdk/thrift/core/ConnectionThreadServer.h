#pragma once

#include <thrift/server/TServer.h>

#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tidelink::service {

// A server with a thread of its own for every connection, as the library's
// threaded server, whose threads outlive their connections. The thread that
// accepts a connection serves it, after handing accepting to an idle thread
// (or a new one when none is idle); a thread whose connection has ended
// waits for the next turn, or ends when enough already wait. Every
// connection is still served at once by its own thread, so a silent or slow
// client holds only that one; a connection no longer pays for a thread's
// start and end, nor for a hand-over before its first byte is read.
// serve() returns once every connection has ended; stop() interrupts the
// listening socket and every connection.
class ConnectionThreadServer final : public apache::thrift::server::TServer {
public:
    static constexpr size_t kKeptIdleThreads = 4;

    ConnectionThreadServer(const std::shared_ptr<apache::thrift::TProcessor>& processor,
                           const std::shared_ptr<apache::thrift::transport::TServerTransport>& serverTransport,
                           const std::shared_ptr<apache::thrift::transport::TTransportFactory>& transportFactory,
                           const std::shared_ptr<apache::thrift::protocol::TProtocolFactory>& protocolFactory,
                           size_t keptIdleThreads = kKeptIdleThreads);
    ~ConnectionThreadServer() override;

    void serve() override;
    void stop() override;

    // Threads alive now: serving, accepting or waiting for their turn.
    size_t threadCount() const;

private:
    void work();
    void serveConnection(const std::shared_ptr<apache::thrift::transport::TTransport>& client);
    // Both with mutex_ held.
    void startThread();
    void joinEnded();

    const size_t keptIdle_;
    mutable std::mutex mutex_;
    std::condition_variable turn_;
    std::condition_variable threadEnded_;
    bool stopping_ = false;
    bool accepting_ = false;
    size_t waiting_ = 0;
    size_t running_ = 0;
    std::list<std::thread> threads_;
    std::vector<std::thread::id> ended_;
    // stop() may run while serve() closes the listening socket.
    std::mutex transportLock_;
};

} // namespace tidelink::service
