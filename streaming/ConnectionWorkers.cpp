#include "streaming/ConnectionWorkers.h"

#include "sdk/cpp/base/LogRateLimiter.h"
#include "sdk/cpp/base/ThreadName.h"
#include "sdk/thrift/core/PeerShareRules.h"
#include "streaming/WebConnection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>

namespace orbelle::streaming {

namespace {

constexpr char kLogTag[] = "webserver";

using tidelink::service::PeerShareRules;

} // namespace

ConnectionWorkers::ConnectionWorkers(const WebServerLimits& limits, Serve serve, const char* threadName)
    : limits_(limits), serve_(std::move(serve)), threadName_(threadName),
      maxWorkers_(std::max<size_t>(1, limits.workers)) {}

ConnectionWorkers::~ConnectionWorkers() { stop(); }

void ConnectionWorkers::add(int fd) {
    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    if (const auto peer = WebConnection::peerOf(fd)) {
        connection->peer = peer->address;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // A socket whose peer is already gone has no address to share by.
    if (stopping_ || connection->peer.empty()) {
        ::close(fd);
        return;
    }
    std::vector<PeerShareRules::Held> held;
    held.reserve(held_.size());
    for (const auto& each : held_) {
        held.push_back({each->peer, !each->serving});
    }
    if (!PeerShareRules::mayHold(held, connection->peer, std::max<size_t>(1, limits_.connectionsPerAddress))) {
        TPLOGW_LIMITED("closed a connection from %s: %zu connections from there already", connection->peer.c_str(),
                       limits_.connectionsPerAddress);
        ::close(fd);
        return;
    }
    if (held.size() >= limits_.maxConnections) {
        const auto dropped = PeerShareRules::connectionToDrop(held, connection->peer, limits_.maxConnections);
        if (!dropped) {
            TPLOGW_LIMITED("closed a connection from %s: %zu connections held", connection->peer.c_str(),
                           held.size());
            ::close(fd);
            return;
        }
        auto victim = std::next(held_.begin(), static_cast<long>(*dropped));
        TPLOGW_LIMITED("closed a waiting connection from %s for one from %s: %zu connections held",
                       (*victim)->peer.c_str(), connection->peer.c_str(), held.size());
        ::close((*victim)->fd);
        held_.erase(victim);
    }
    held_.push_back(std::move(connection));
    // Each worker holds at most one connection, so while there are as many
    // workers as connections one is free for it. Starting them as needed
    // keeps a program start from paying for threads no TV has asked for.
    if (held_.size() > workers_.size() && workers_.size() < maxWorkers_) {
        workers_.emplace_back([this] {
            tidelink::base::setCurrentThreadName(threadName_);
            work();
        });
    }
    wakeWorker_.notify_one();
}

void ConnectionWorkers::cutOff() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (auto it = held_.begin(); it != held_.end();) {
        if ((*it)->serving) {
            ::shutdown((*it)->fd, SHUT_RDWR);
            ++it;
        } else {
            ::close((*it)->fd);
            it = held_.erase(it);
        }
    }
    wakeWorker_.notify_all();
}

void ConnectionWorkers::stop() {
    cutOff();
    // No worker starts once cutOff() has run.
    for (std::thread& worker : workers_) {
        if (worker.joinable()) {
            worker.join();
        }
    }
}

ConnectionWorkers::Held::iterator ConnectionWorkers::nextToServe() {
    std::vector<PeerShareRules::Waiting> waiting;
    std::vector<Held::iterator> entries;
    std::map<std::string, size_t> inProgress;
    for (auto it = held_.begin(); it != held_.end(); ++it) {
        if ((*it)->serving) {
            ++inProgress[(*it)->peer];
        } else {
            waiting.push_back({(*it)->peer});
            entries.push_back(it);
        }
    }
    const auto chosen =
        PeerShareRules::nextRequest(waiting, inProgress, std::max<size_t>(1, limits_.workersPerAddress));
    return chosen ? entries[*chosen] : held_.end();
}

void ConnectionWorkers::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        Held::iterator next = held_.end();
        wakeWorker_.wait(lock, [&] {
            if (stopping_) {
                return true;
            }
            next = nextToServe();
            return next != held_.end();
        });
        if (stopping_) {
            return;
        }
        std::shared_ptr<Connection> connection = *next;
        connection->serving = true;
        lock.unlock();
        serve_(connection->fd);
        lock.lock();
        ::close(connection->fd);
        held_.remove(connection);
    }
}

} // namespace orbelle::streaming
