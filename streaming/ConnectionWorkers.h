#pragma once

#include "streaming/WebServerLimits.h"

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orbelle::streaming {

// The local web server's workers and the accepted connections that wait
// for them, shared between the addresses that connect (PeerShareRules): an
// address is served on at most workersPerAddress workers at once, and a
// free worker takes the waiting connection of the address it serves least,
// the earliest on a tie. An address holds at most connectionsPerAddress
// connections, served or waiting; at maxConnections a newcomer takes the
// place of the oldest waiting connection of the address that holds the
// most. So one host, however many connections it opens and however slowly
// it sends, leaves workers free for the others.
//
// Many hosts together could still take every worker: the favoured peers
// (the TV the program casts to) go before every other on each worker, and
// reservedWorkers more serve only them.
class ConnectionWorkers {
public:
    // Serves one accepted socket on a worker until it is done with it; the
    // workers close the socket afterwards.
    using Serve = std::function<void(int fd)>;

    // A worker, named threadName, starts when a connection would otherwise
    // find none free, up to limits.workers, and for a favoured peer up to
    // limits.reservedWorkers more.
    ConnectionWorkers(const WebServerLimits& limits, Serve serve, const char* threadName);
    // stop().
    ~ConnectionWorkers();
    ConnectionWorkers(const ConnectionWorkers&) = delete;
    ConnectionWorkers& operator=(const ConnectionWorkers&) = delete;

    // Takes an accepted socket over: it waits for a worker, or is closed at
    // once (its address holds its share of connections, no place is left,
    // or the workers are stopping). Any thread.
    void add(int fd);
    // The numeric addresses served first from now on, in place of the
    // earlier ones; none favours no one. Any thread.
    void favour(const std::vector<std::string>& peers);
    // Returns at once: waiting connections are closed, and those being
    // served are shut down, so that their reads and writes fail now; later
    // sockets are closed as they come. Any thread.
    void cutOff();
    // cutOff(), then waits for the workers to end. Not from a worker.
    void stop();

private:
    struct Connection {
        int fd = -1;
        std::string peer;
        bool serving = false;
    };
    using Held = std::list<std::shared_ptr<Connection>>;

    // `reserved`: a worker that serves only the favoured peers.
    void work(bool reserved);
    // Under mutex_: the waiting connection a free worker takes, if any.
    Held::iterator nextToServe(bool reserved);
    // Under mutex_: a worker for each connection that would find none.
    void startWorkersAsNeeded();
    bool isFavoured(const std::string& peer) const;

    const WebServerLimits limits_;
    const Serve serve_;
    const char* const threadName_;
    const size_t maxWorkers_;
    std::mutex mutex_;
    std::condition_variable wakeWorker_;
    bool stopping_ = false;
    // Oldest first; a socket is closed only under mutex_, so cutOff never
    // shuts down a descriptor that was closed and reused.
    Held held_;
    std::vector<std::string> favoured_;
    // Grows under mutex_, never after cutOff().
    std::vector<std::thread> workers_;
    size_t sharedWorkers_ = 0;
    size_t reservedWorkers_ = 0;
    // Workers serving a connection now, of each kind.
    size_t sharedBusy_ = 0;
    size_t reservedBusy_ = 0;
};

} // namespace orbelle::streaming
