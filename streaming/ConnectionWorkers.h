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
class ConnectionWorkers {
public:
    // Serves one accepted socket on a worker until it is done with it; the
    // workers close the socket afterwards.
    using Serve = std::function<void(int fd)>;

    // A worker, named threadName, starts when a connection would otherwise
    // find none free, up to limits.workers.
    ConnectionWorkers(const WebServerLimits& limits, Serve serve, const char* threadName);
    // stop().
    ~ConnectionWorkers();
    ConnectionWorkers(const ConnectionWorkers&) = delete;
    ConnectionWorkers& operator=(const ConnectionWorkers&) = delete;

    // Takes an accepted socket over: it waits for a worker, or is closed at
    // once (its address holds its share of connections, no place is left,
    // or the workers are stopping). Any thread.
    void add(int fd);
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

    void work();
    // Under mutex_: the waiting connection a free worker takes, if any.
    Held::iterator nextToServe();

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
    // Grows under mutex_, never after cutOff().
    std::vector<std::thread> workers_;
};

} // namespace orbelle::streaming
