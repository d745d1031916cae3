/*
 * Runs a pool of worker threads, started only as needed, over one list of held connections guarded
 * by one mutex. add admits a socket within PeerShareRules' per-address and total limits, possibly
 * closing a waiting one instead, then starts workers and wakes them all. Each worker waits on the
 * shared condition until nextToServe yields a connection. It marks that connection serving and
 * calls serve_ without the lock, then closes and removes it under the lock. favour replaces the
 * favoured addresses, which reserved workers alone serve. cutOff sets stopping_, and stop also
 * joins the threads, so stop cannot run on a worker.
 */
#include "streaming/ConnectionWorkers.h"

#include "sdk/cpp/base/LogRateLimiter.h"
#include "sdk/cpp/base/ThreadName.h"
#include "sdk/thrift/core/PeerShareRules.h"
#include "streaming/WebConnection.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>

namespace orbelle::streaming {

namespace {

constexpr char kLogTag[] = "webserver";

using tidelink::service::PeerShareRules;

// An address as the sockets name their peers ("10.0.0.2"), or empty when it
// is none.
std::string canonicalAddress(const std::string& address) {
    // Sized for IPv6, which also holds the four bytes of an IPv4 address.
    unsigned char bytes[sizeof(in6_addr)];
    char text[INET6_ADDRSTRLEN] = {};
    // Parsing and printing again yields the one textual form the sockets report, e.g.
    // "0:0:0:0:0:0:0:1" becomes "::1", so isFavoured can compare strings.
    for (const int family : {AF_INET, AF_INET6}) {
        if (::inet_pton(family, address.c_str(), bytes) == 1 && ::inet_ntop(family, bytes, text, sizeof text)) {
            return text;
        }
    }
    return {};
}

} // namespace

ConnectionWorkers::ConnectionWorkers(const WebServerLimits& limits, Serve serve, const char* threadName)
    : limits_(limits), serve_(std::move(serve)), threadName_(threadName),
      maxWorkers_(std::max<size_t>(1, limits.workers)) {}

ConnectionWorkers::~ConnectionWorkers() { stop(); }

void ConnectionWorkers::add(int fd) {
    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    // The peer lookup is a socket call and runs before the lock is taken.
    if (const auto peer = WebConnection::peerOf(fd)) {
        connection->peer = peer->address;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // A socket whose peer is already gone has no address to share by.
    if (stopping_ || connection->peer.empty()) {
        ::close(fd);
        return;
    }
    // The snapshot keeps held_'s order, so an index PeerShareRules returns into it names the same
    // entry in held_. The new connection is not yet in it.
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
        // Index *dropped of the snapshot maps to the same position in held_, since nothing changed
        // it under the lock.
        auto victim = std::next(held_.begin(), static_cast<long>(*dropped));
        TPLOGW_LIMITED("closed a waiting connection from %s for one from %s: %zu connections held",
                       (*victim)->peer.c_str(), connection->peer.c_str(), held.size());
        ::close((*victim)->fd);
        held_.erase(victim);
    }
    held_.push_back(std::move(connection));
    startWorkersAsNeeded();
    // Workers of two kinds wait on one condition: each looks for itself.
    wakeWorker_.notify_all();
}

void ConnectionWorkers::favour(const std::vector<std::string>& peers) {
    std::vector<std::string> favoured;
    for (const std::string& peer : peers) {
        if (std::string address = canonicalAddress(peer); !address.empty()) {
            favoured.push_back(std::move(address));
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    favoured_ = std::move(favoured);
    if (stopping_) {
        return;
    }
    // Its connections may wait already.
    startWorkersAsNeeded();
    wakeWorker_.notify_all();
}

bool ConnectionWorkers::isFavoured(const std::string& peer) const {
    return std::find(favoured_.begin(), favoured_.end(), peer) != favoured_.end();
}

void ConnectionWorkers::startWorkersAsNeeded() {
    size_t waitingFavoured = 0;
    for (const auto& each : held_) {
        // Favoured connections not yet taken, the ones the reserved workers may be started for.
        waitingFavoured += !each->serving && isFavoured(each->peer) ? 1 : 0;
    }
    // The count grows before the thread exists, under mutex_, so later checks already see it.
    auto start = [this](bool reserved) {
        (reserved ? reservedWorkers_ : sharedWorkers_) += 1;
        workers_.emplace_back([this, reserved] {
            tidelink::base::setCurrentThreadName(threadName_);
            work(reserved);
        });
    };
    // Each worker holds at most one connection, so while there are as many
    // shared workers as connections outside the reserved ones, one is free
    // for each. Starting them as needed keeps a program start from paying
    // for threads no TV has asked for.
    while (held_.size() - reservedBusy_ > sharedWorkers_ && sharedWorkers_ < maxWorkers_) {
        start(false);
    }
    // Every worker takes a favoured peer's connection first: a reserved one
    // starts only when more of them wait than workers are free.
    const size_t free = (sharedWorkers_ - sharedBusy_) + (reservedWorkers_ - reservedBusy_);
    // For example, 3 favoured waiting with 1 worker free starts up to 2 reserved ones, fewer if
    // limits.reservedWorkers is reached.
    for (size_t more = waitingFavoured > free ? waitingFavoured - free : 0;
         more > 0 && reservedWorkers_ < limits_.reservedWorkers; --more) {
        start(true);
    }
}

void ConnectionWorkers::cutOff() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (auto it = held_.begin(); it != held_.end();) {
        // A served socket belongs to its worker, which closes and removes it. Shutting it down
        // makes that worker's reads and writes fail without freeing the descriptor number.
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

ConnectionWorkers::Held::iterator ConnectionWorkers::nextToServe(bool reserved) {
    // A favoured peer's connection first, the earliest.
    for (auto it = held_.begin(); it != held_.end(); ++it) {
        // Favoured connections come first for both kinds of worker.
        if (!(*it)->serving && isFavoured((*it)->peer)) {
            return it;
        }
    }
    // A reserved worker takes nothing but favoured connections.
    if (reserved) {
        return held_.end();
    }
    std::vector<PeerShareRules::Waiting> waiting;
    std::vector<Held::iterator> entries;
    // Per address, the connections being served now, which nextRequest weighs against
    // workersPerAddress.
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
    // The choice indexes `waiting`; `entries` maps it back to held_.
    return chosen ? entries[*chosen] : held_.end();
}

void ConnectionWorkers::work(bool reserved) {
    // Chosen once, so the decrement below hits the same counter as the increment.
    size_t& busy = reserved ? reservedBusy_ : sharedBusy_;
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        Held::iterator next = held_.end();
        // The predicate sets `next` as a side effect, so the connection found is the one used
        // after the wait returns.
        wakeWorker_.wait(lock, [&] {
            if (stopping_) {
                return true;
            }
            next = nextToServe(reserved);
            return next != held_.end();
        });
        // Stopping ends the worker even if connections wait; cutOff has closed those.
        if (stopping_) {
            return;
        }
        std::shared_ptr<Connection> connection = *next;
        // Marked before the unlock, so no other worker picks it and cutOff only shuts it down.
        connection->serving = true;
        ++busy;
        // serve_ runs unlocked so that add, favour and other workers are not held up by a slow
        // peer.
        lock.unlock();
        serve_(connection->fd);
        lock.lock();
        --busy;
        ::close(connection->fd);
        held_.remove(connection);
    }
}

} // namespace orbelle::streaming
