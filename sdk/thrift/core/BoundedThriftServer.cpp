/*
 * Runs a server in which one loop thread owns every socket and a pool of worker threads runs only
 * requests that have arrived whole. serve() starts the workers and runs loop(), which polls the
 * wake pipe, the listener and each connection. receive() gathers bytes, and takeRequests() uses
 * checkRequest() to cut off a whole message and queue the connection. work() picks a queued
 * connection under mutex_ through PeerShareRules, runs serveRequest() unlocked, marks it Answering
 * and wakes the loop, which send()s the answer and returns the connection to Reading. Stages are
 * read and changed only under mutex_.
 */
#include "sdk/thrift/core/BoundedThriftServer.h"

#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/LogRateLimiter.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/ThreadName.h"
#include "sdk/cpp/base/sslUtil.h"
#include "sdk/thrift/core/PeerShareRules.h"

#include <thrift/concurrency/FunctionRunner.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TServerTransport.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>
#include <thrift/transport/TVirtualTransport.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using tidelink::base::hashForLog;

namespace {
constexpr char kLogTag[] = "bounded-server";
// Read from a connection in pieces of this size.
constexpr size_t kReadBytes = 16384;
// Connections taken from the backlog in one pass, so the others are served
// in between.
constexpr int kAcceptsPerPass = 64;

using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransportException;

// The bytes of a connection as far as they have come: a read past them
// fails at once and tells how many bytes the reader wanted. A claimed
// length is checked against what has arrived before anything is allocated
// for it.
class ArrivedBytes final : public apache::thrift::transport::TVirtualTransport<ArrivedBytes> {
public:
    // Borrows the bytes: the vector they point into must stay unchanged and alive while a parse
    // runs over them.
    ArrivedBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool isOpen() const override { return true; }
    uint32_t read(uint8_t* buffer, uint32_t length) {
        // A short read returns what is left, down to 0, without setting wanted_; only the
        // all-or-nothing reads below throw.
        const uint32_t given = static_cast<uint32_t>(std::min<size_t>(length, size_ - position_));
        std::memcpy(buffer, data_ + position_, given);
        position_ += given;
        return given;
    }
    uint32_t readAll(uint8_t* buffer, uint32_t length) {
        need(length);
        std::memcpy(buffer, data_ + position_, length);
        position_ += length;
        return length;
    }
    // Hands out a pointer into the arrived bytes whenever enough are there, so the caller's buffer
    // is never filled.
    const uint8_t* borrow(uint8_t* /*buffer*/, uint32_t* length) {
        need(*length);
        return data_ + position_;
    }
    void consume(uint32_t length) {
        need(length);
        position_ += length;
    }

    size_t position() const { return position_; }
    // 0 until a read ran past the bytes.
    size_t wanted() const { return wanted_; }

private:
    // Example: 10 bytes arrived, position 6; a 4-byte read passes, while an 8-byte read sets
    // wanted_ to 14 and throws END_OF_FILE, which checkRequest() turns into Partial with that
    // size.
    void need(size_t length) {
        if (size_ - position_ < length) {
            wanted_ = position_ + length;
            throw TTransportException(TTransportException::END_OF_FILE, "the request is not all in yet");
        }
    }

    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    size_t wanted_ = 0;
};

} // namespace

namespace tidelink::service {

// The base class gets a plain transport factory; this class never wraps sockets through it and
// reads and writes them itself.
BoundedThriftServer::BoundedThriftServer(
    const std::shared_ptr<apache::thrift::TProcessorFactory>& processorFactory,
    const std::shared_ptr<apache::thrift::transport::TServerTransport>& serverTransport,
    const std::shared_ptr<apache::thrift::protocol::TProtocolFactory>& protocolFactory, Limits limits,
    PeerOf peerOf, std::string name)
    : TServer(processorFactory, serverTransport, std::make_shared<apache::thrift::transport::TTransportFactory>(),
              protocolFactory),
      limits_(limits),
      peerOf_(std::move(peerOf)),
      name_(std::move(name)) {
    int fds[2];
    // Both ends are non-blocking, so wake() never stalls on a full pipe and the loop can drain it
    // until a read fails.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        const int error = errno;
        throw tidelink::base::SyscallException(error, std::strerror(error));
    }
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
}

// Closes only the wake pipe; connections and the listener are closed at the end of serve().
BoundedThriftServer::~BoundedThriftServer() {
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

// Makes the loop's poll return at once, so it rereads stages and stopped_ without waiting for its
// timeout.
void BoundedThriftServer::wake() {
    // The pipe is non-blocking: when it is full a wake-up is pending anyway.
    [[maybe_unused]] ssize_t written = ::write(wakeWrite_, "W", 1);
}

// stopped_ is set under the lock so a worker's wait predicate sees it. Then the workers are
// notified and the loop is woken, and loop() returns on its next pass.
void BoundedThriftServer::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    queued_.notify_all();
    wake();
}

void BoundedThriftServer::serve() {
    tidelink::base::setCurrentThreadName(name_ + "-io");
    // The socket exists only after listen(), so the descriptor is fetched afterwards.
    serverTransport_->listen();
    const int listener = serverTransport_->getSocketFD();
    if (listener < 0) {
        throw TTransportException(TTransportException::NOT_OPEN, "no listening socket");
    }
    // A connection that is gone before it is accepted must not block the
    // loop.
    const int flags = ::fcntl(listener, F_GETFL);
    ::fcntl(listener, F_SETFL, flags | O_NONBLOCK);
    if (eventHandler_) {
        eventHandler_->preServe();
    }
    // Workers start only once the listener is ready; each one blocks in work() until a request is
    // queued or stop() is called.
    for (size_t i = 0; i < limits_.workers; ++i) {
        workers_.emplace_back(apache::thrift::concurrency::FunctionRunner::create([this] { work(); }));
        workers_.back().start();
    }
    loop(listener);
    queued_.notify_all();
    // A worker that is running a handler finishes it before it sees stopped_; join() waits for
    // that.
    for (auto& worker : workers_) {
        worker.join();
    }
    workers_.clear();
    // No worker runs any more, so the connections are swapped out under the lock and closed
    // outside it. Their queued requests and serving counts are dropped without an answer.
    std::list<ConnectionPtr> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        left.swap(connections_);
        waiting_.clear();
        serving_.clear();
    }
    for (auto& connection : left) {
        if (eventHandler_) {
            eventHandler_->deleteContext(connection->context, nullptr, nullptr);
        }
        connection->socket->close();
    }
    serverTransport_->close();
}

void BoundedThriftServer::loop(int listener) {
    // Records the stage each descriptor was polled for, so a readiness event is handled as a read
    // or a write by what poll was asked.
    struct Polled {
        ConnectionPtr connection;
        Stage stage;
    };
    std::vector<pollfd> fds;
    std::vector<Polled> polled;
    for (;;) {
        // Snapshot under the lock, act outside it: endConnection() and send() take mutex_
        // themselves, and std::mutex is not recursive.
        std::vector<ConnectionPtr> answering;
        std::vector<ConnectionPtr> ending;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopped_) {
                return;
            }
            for (const auto& connection : connections_) {
                if (connection->stage == Stage::Answering) {
                    answering.push_back(connection);
                } else if (connection->stage == Stage::Ending) {
                    ending.push_back(connection);
                }
            }
        }
        for (const auto& connection : ending) {
            endConnection(connection);
        }
        // Answers that workers finished since the last pass are tried at once; whatever the socket
        // does not take now waits for POLLOUT.
        for (const auto& connection : answering) {
            send(connection);
        }

        fds.clear();
        polled.clear();
        // Index 0 is always the wake pipe; index 1 is the listener only while accepting.
        fds.push_back(pollfd{wakeRead_, POLLIN, 0});
        const Clock::time_point now = Clock::now();
        // While accepts are paused after a descriptor shortage, the listener stays out of the poll
        // set and the end of the pause bounds the timeout.
        const bool accepting = now >= acceptPausedUntil_;
        std::optional<Clock::time_point> next;
        if (accepting) {
            fds.push_back(pollfd{listener, POLLIN, 0});
        } else {
            next = acceptPausedUntil_;
        }
        const size_t firstConnection = fds.size();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (const auto& connection : connections_) {
                short events = 0;
                // Queued and Serving connections are not polled: a worker owns them, and bytes the
                // peer sends meanwhile stay in the socket.
                if (connection->stage == Stage::Reading) {
                    events = POLLIN;
                } else if (connection->stage == Stage::Answering) {
                    events = POLLOUT;
                } else {
                    continue;
                }
                fds.push_back(pollfd{connection->fd, events, 0});
                polled.push_back({connection, connection->stage});
                if (!next || connection->deadline < *next) {
                    next = connection->deadline;
                }
            }
        }
        // Example: a deadline 1234.2 ms away rounds up to 1235 ms, so the pass after the wake-up
        // finds it passed. A deadline already past gives 0, the wait is capped at 60 s, and with
        // nothing to time -1 blocks until an event.
        int timeoutMs = -1;
        if (next) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
            timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, 60000));
        }
        // On a failure other than a signal, a poll with no descriptors sleeps acceptRetryMs, so a
        // lasting error does not spin.
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0) {
            const int error = errno;
            if (error != EINTR) {
                TPLOGE("poll failed: %s", std::strerror(error));
                ::poll(nullptr, 0, limits_.acceptRetryMs);
            }
            continue;
        }
        // All pending wake bytes are drained so the next poll blocks again; the non-blocking pipe
        // ends the read loop at EAGAIN.
        if (fds[0].revents != 0) {
            char bytes[256];
            while (::read(wakeRead_, bytes, sizeof bytes) > 0) {
            }
        }
        if (accepting && fds[1].revents != 0) {
            acceptAll(listener);
        }
        for (size_t i = 0; i < polled.size(); ++i) {
            const Polled& entry = polled[i];
            // fd < 0 marks a connection ended earlier in this pass, as admit() does with a
            // connection it drops for a newcomer.
            if (fds[firstConnection + i].revents == 0 || entry.connection->fd < 0) {
                continue;
            }
            if (entry.stage == Stage::Reading) {
                receive(entry.connection);
            } else {
                send(entry.connection);
            }
        }
        endExpired();
    }
}

// Oldest first, in the order of connections_; admit() indexes this vector with what PeerShareRules
// returns.
std::vector<BoundedThriftServer::ConnectionPtr> BoundedThriftServer::networkConnections() const {
    std::vector<ConnectionPtr> network;
    for (const auto& connection : connections_) {
        if (!connection->peer.empty()) {
            network.push_back(connection);
        }
    }
    return network;
}

// 0 for a peer never served or forgotten; turns_ is raised before it is stored, so every real turn
// is at least 1.
uint64_t BoundedThriftServer::lastTurnOf(const std::string& peer) const {
    auto found = lastTurn_.find(peer);
    return found == lastTurn_.end() ? 0 : found->second;
}

// Example with rememberedPeers 2: A holds turn 1, B turn 2, and C takes turn 3. The map now has 3
// entries, so the smallest turn among peers that hold no connection is erased, A if it has none.
// If every remembered peer holds one, nothing is erased.
void BoundedThriftServer::noteTurn(const std::string& peer) {
    if (peer.empty()) {
        return;
    }
    lastTurn_[peer] = ++turns_;
    if (lastTurn_.size() <= limits_.rememberedPeers) {
        return;
    }
    std::set<std::string> holding;
    for (const auto& connection : connections_) {
        holding.insert(connection->peer);
    }
    auto forgotten = lastTurn_.end();
    for (auto it = lastTurn_.begin(); it != lastTurn_.end(); ++it) {
        if (holding.count(it->first) == 0 && (forgotten == lastTurn_.end() || it->second < forgotten->second)) {
            forgotten = it;
        }
    }
    if (forgotten != lastTurn_.end()) {
        lastTurn_.erase(forgotten);
    }
}

// EINTR, ECONNABORTED and EPROTO skip only that attempt; EAGAIN means the backlog is empty for
// now.
void BoundedThriftServer::acceptAll(int listener) {
    for (int i = 0; i < kAcceptsPerPass; ++i) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            admit(fd);
            continue;
        }
        const int error = errno;
        if (error == EINTR || error == ECONNABORTED || error == EPROTO) {
            continue;
        }
        if (error == EAGAIN || error == EWOULDBLOCK) {
            return;
        }
        // Out of descriptors (or of memory): the connection waits in the
        // backlog until some are free again.
        TPLOGW_LIMITED("accept failed: %s; accepting again in %d ms", std::strerror(error), limits_.acceptRetryMs);
        // loop() leaves the listener out of its poll set until this time.
        acceptPausedUntil_ = Clock::now() + std::chrono::milliseconds(limits_.acceptRetryMs);
        return;
    }
}

// Runs on the loop thread. A connection with an empty peer skips both caps. A network one must
// first pass mayHold() for its peer; at maxConnections, connectionToDrop() names an index in
// network to give up its place, and when it names none the newcomer is closed.
void BoundedThriftServer::admit(int fd) {
    auto socket = std::make_shared<TSocket>(fd);
    const std::string peer = peerOf_ ? peerOf_(socket) : std::string();
    ConnectionPtr dropped;
    bool admitted = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!peer.empty()) {
            const std::vector<ConnectionPtr> network = networkConnections();
            std::vector<PeerShareRules::Held> held;
            for (const auto& connection : network) {
                const bool waits = connection->stage == Stage::Reading || connection->stage == Stage::Queued;
                // waits is true only for Reading and Queued connections, whose handler is not
                // running and which have no answer pending.
                held.push_back({connection->peer, waits, lastTurnOf(connection->peer)});
            }
            if (!PeerShareRules::mayHold(held, peer, limits_.connectionsPerPeer)) {
                TPLOGW_LIMITED("%zu connections from %s already; closing its new one", limits_.connectionsPerPeer,
                               hashForLog(peer).c_str());
                admitted = false;
            } else if (held.size() >= limits_.maxConnections) {
                if (auto drop = PeerShareRules::connectionToDrop(held, peer, limits_.maxConnections)) {
                    // The index refers to network, built from connections_ under this same lock,
                    // so it names the same connection.
                    dropped = network[*drop];
                    // Its request, if one waits, is never served.
                    if (dropped->stage == Stage::Queued) {
                        // A Queued connection is always in waiting_ (takeRequests() and work()
                        // change both together under mutex_), so it is taken out before any worker
                        // can pick it.
                        waiting_.erase(std::find(waiting_.begin(), waiting_.end(), dropped));
                    }
                    dropped->stage = Stage::Ending;
                    TPLOGW_LIMITED("%zu connections held; dropping a waiting one from %s for one from %s",
                                   held.size(), hashForLog(dropped->peer).c_str(), hashForLog(peer).c_str());
                } else {
                    TPLOGW_LIMITED("%zu connections held; closing the new one from %s", held.size(),
                                   hashForLog(peer).c_str());
                    admitted = false;
                }
            }
        }
    }
    // endConnection() takes mutex_, so it runs only after the scope above has released it.
    if (dropped) {
        endConnection(dropped);
    }
    if (!admitted) {
        socket->close();
        return;
    }
    auto connection = std::make_shared<Connection>();
    connection->socket = socket;
    connection->fd = fd;
    connection->peer = peer;
    // A new connection must deliver its first whole request within requestDeadlineMs.
    connection->deadline = Clock::now() + std::chrono::milliseconds(limits_.requestDeadlineMs);
    try {
        // If getProcessor() fails, the socket is closed and no event context is created.
        connection->processor = getProcessor(nullptr, nullptr, socket);
    } catch (const std::exception& error) {
        TPLOGE("no processor for a new connection: %s", error.what());
        socket->close();
        return;
    }
    if (eventHandler_) {
        connection->context = eventHandler_->createContext(nullptr, nullptr);
    }
    // Added only once it is fully built; from here on networkConnections() counts it.
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.push_back(connection);
}

// Reads until the socket is empty (EAGAIN), the peer closes, or received holds more than
// maxRequestBytes. Example with the 64 KiB limit: reading stops after received passes 65536 bytes,
// the rest stays in the socket, and takeRequests() closes the connection if no whole request fits.
void BoundedThriftServer::receive(const ConnectionPtr& connection) {
    std::vector<uint8_t>& received = connection->received;
    while (received.size() <= limits_.maxRequestBytes) {
        const size_t before = received.size();
        received.resize(before + kReadBytes);
        const ssize_t count = ::recv(connection->fd, received.data() + before, kReadBytes, MSG_DONTWAIT);
        // A failed or empty recv leaves the size as it was before the call.
        received.resize(before + static_cast<size_t>(std::max<ssize_t>(count, 0)));
        if (count > 0) {
            continue;
        }
        const int error = errno;
        if (count < 0 && error == EINTR) {
            continue;
        }
        if (count < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
            break;
        }
        // The peer closed, or its connection failed.
        endConnection(connection);
        return;
    }
    // Runs even after EAGAIN, since the bytes that did arrive may complete a request.
    takeRequests(connection);
}

// Takes at most one request and queues the connection; later bytes wait in received until send()
// returns the connection to Reading and calls this again. While received is shorter than wanted,
// no parse is tried.
void BoundedThriftServer::takeRequests(const ConnectionPtr& connection) {
    std::vector<uint8_t>& received = connection->received;
    if (received.size() < connection->wanted) {
        return;
    }
    size_t length = 0;
    size_t wanted = 0;
    switch (checkRequest(received, length, wanted)) {
    case RequestCheck::Whole:
        connection->request.assign(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(length));
        received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(length));
        // With 1, the next check runs as soon as any byte is in; an empty buffer returns at once.
        connection->wanted = 1;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            connection->stage = Stage::Queued;
            waiting_.push_back(connection);
        }
        queued_.notify_all();
        return;
    case RequestCheck::Partial:
        // Example: 100 bytes in, and the parse needs 40 more from position 80, so wanted becomes
        // 120; later calls skip parsing until 120 bytes have arrived.
        connection->wanted = std::max(wanted, received.size() + 1);
        // A request that claims more than the limit is refused at once, before its bytes arrive.
        if (connection->wanted > limits_.maxRequestBytes) {
            TPLOGW_LIMITED("a request of more than %zu bytes from %s; closing its connection",
                           limits_.maxRequestBytes, hashForLog(connection->peer).c_str());
            endConnection(connection);
        }
        return;
    case RequestCheck::Malformed:
        TPLOGI_LIMITED("a malformed request from %s; closing its connection", hashForLog(connection->peer).c_str());
        endConnection(connection);
        return;
    }
}

// Parses a full message without running it: the message header, one struct skipped as its
// arguments, and the message end, with the server's input protocol over ArrivedBytes. Running out
// of bytes gives Partial with the size that was needed; any other failure is Malformed.
BoundedThriftServer::RequestCheck BoundedThriftServer::checkRequest(const std::vector<uint8_t>& bytes,
                                                                    size_t& length, size_t& wanted) {
    auto arrived = std::make_shared<ArrivedBytes>(bytes.data(), bytes.size());
    auto protocol = inputProtocolFactory_->getProtocol(arrived);
    try {
        std::string name;
        apache::thrift::protocol::TMessageType type;
        int32_t sequence = 0;
        protocol->readMessageBegin(name, type, sequence);
        protocol->skip(apache::thrift::protocol::T_STRUCT);
        protocol->readMessageEnd();
    } catch (const TTransportException& error) {
        if (error.getType() == TTransportException::END_OF_FILE && arrived->wanted() > 0) {
            wanted = arrived->wanted();
            return RequestCheck::Partial;
        }
        return RequestCheck::Malformed;
    } catch (const std::exception&) {
        return RequestCheck::Malformed;
    }
    // The position is the end of this message; any bytes after it belong to the next request.
    length = arrived->position();
    return RequestCheck::Whole;
}

// Writes as much of the answer as the socket takes; on EAGAIN it returns and the loop polls for
// POLLOUT. MSG_NOSIGNAL turns a closed peer into an error that ends the connection instead of a
// SIGPIPE.
void BoundedThriftServer::send(const ConnectionPtr& connection) {
    if (connection->fd < 0) {
        return;
    }
    const std::string& answer = connection->answer;
    while (connection->answered < answer.size()) {
        const ssize_t count = ::send(connection->fd, answer.data() + connection->answered,
                                     answer.size() - connection->answered, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) {
            connection->answered += static_cast<size_t>(count);
            continue;
        }
        const int error = errno;
        if (count < 0 && error == EINTR) {
            continue;
        }
        if (count < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
            return;
        }
        endConnection(connection);
        return;
    }
    // An empty answer reaches this point at once. The connection then either closes because the
    // handler said so, or goes back to Reading with a fresh deadline.
    connection->answer.clear();
    connection->answered = 0;
    if (connection->endAfterAnswer) {
        endConnection(connection);
        return;
    }
    connection->deadline = Clock::now() + std::chrono::milliseconds(limits_.requestDeadlineMs);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connection->stage = Stage::Reading;
    }
    // The next request may be in already.
    takeRequests(connection);
}

// fd < 0 marks a connection already ended, so a second call from a snapshot taken earlier does
// nothing. All callers run on the loop thread.
void BoundedThriftServer::endConnection(const ConnectionPtr& connection) {
    if (connection->fd < 0) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.remove(connection);
    }
    if (eventHandler_) {
        eventHandler_->deleteContext(connection->context, nullptr, nullptr);
    }
    connection->socket->close();
    connection->fd = -1;
}

// Only Reading and Answering connections expire: a Queued or Serving one waits on the workers, not
// on its peer.
void BoundedThriftServer::endExpired() {
    const Clock::time_point now = Clock::now();
    std::vector<ConnectionPtr> expired;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& connection : connections_) {
            if ((connection->stage == Stage::Reading || connection->stage == Stage::Answering) &&
                connection->deadline <= now) {
                expired.push_back(connection);
            }
        }
    }
    for (const auto& connection : expired) {
        TPLOGI_LIMITED("no request from %s within %d ms; closing its connection",
                       hashForLog(connection->peer).c_str(), limits_.requestDeadlineMs);
        endConnection(connection);
    }
}

// Waits, lock held, until stop or until PeerShareRules::nextRequest() picks an index in waiting_.
// It decides from each waiting peer's last turn, the counts in serving_ and requestsPerPeer. The
// pick is taken out, its peer's count raised and its turn noted under the lock, and the handler
// then runs unlocked.
void BoundedThriftServer::work() {
    tidelink::base::setCurrentThreadName(name_ + "-worker");
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        std::optional<size_t> next;
        // The predicate runs with mutex_ held and leaves its choice in next.
        queued_.wait(lock, [&] {
            if (stopped_) {
                return true;
            }
            std::vector<PeerShareRules::Waiting> waiting;
            waiting.reserve(waiting_.size());
            for (const auto& connection : waiting_) {
                waiting.push_back({connection->peer, lastTurnOf(connection->peer)});
            }
            next = PeerShareRules::nextRequest(waiting, serving_, limits_.requestsPerPeer);
            return next.has_value();
        });
        // Returns on stop even when requests still wait; serve() drops them.
        if (stopped_) {
            return;
        }
        ConnectionPtr connection = waiting_[*next];
        waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(*next));
        connection->stage = Stage::Serving;
        ++serving_[connection->peer];
        noteTurn(connection->peer);
        lock.unlock();
        serveRequest(connection);
        lock.lock();
        // Zero counts are erased, so serving_ holds only peers with a request running.
        if (--serving_[connection->peer] == 0) {
            serving_.erase(connection->peer);
        }
        // The loop sees Answering in the snapshot of its next pass and writes the answer.
        connection->stage = Stage::Answering;
        lock.unlock();
        // The loop writes the answer; a worker may now serve that peer again.
        wake();
        // Lowering the peer's count may let another waiting request of that peer be served.
        queued_.notify_all();
        lock.lock();
    }
}

// Runs the processor on an in-memory copy of the request and keeps its output as the answer. The
// Serving stage keeps the loop away from these fields. A handler exception leaves goOn false, so
// whatever output exists is still sent and the connection then ends.
void BoundedThriftServer::serveRequest(const ConnectionPtr& connection) {
    auto input = std::make_shared<apache::thrift::transport::TMemoryBuffer>(
        connection->request.data(), static_cast<uint32_t>(connection->request.size()),
        apache::thrift::transport::TMemoryBuffer::COPY);
    auto output = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    bool goOn = false;
    try {
        auto inputProtocol = inputProtocolFactory_->getProtocol(input);
        auto outputProtocol = outputProtocolFactory_->getProtocol(output);
        if (eventHandler_) {
            eventHandler_->processContext(connection->context, connection->socket);
        }
        goOn = connection->processor->process(inputProtocol, outputProtocol, connection->context);
    } catch (const TTransportException&) {
        // A handler that failed on its transport: the connection ends.
    } catch (const std::exception& error) {
        TPLOGI_LIMITED("connection ended: %s", error.what());
    }
    connection->request.clear();
    connection->answer = output->getBufferAsString();
    connection->answered = 0;
    connection->endAfterAnswer = !goOn;
    // The peer now has requestDeadlineMs to take the whole answer.
    connection->deadline = Clock::now() + std::chrono::milliseconds(limits_.requestDeadlineMs);
}

} // namespace tidelink::service
