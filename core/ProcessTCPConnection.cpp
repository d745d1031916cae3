/*
 * Accepts clients for one TCP or TLS external server and runs each client's handshake on a worker
 * thread of its own. addConnection turns away clients whose descriptor falls in the reserve and
 * queues the rest under monitor_. The run() loop drains that queue, admits or refuses each client,
 * and cuts off handshakes that stay silent past their deadline. Every worker has an entry in
 * handshakes_ guarded by handshakesMutex_, and the worker's callbacks (requestReceived,
 * releaseClient, claimForBridging) update the flags that decide whether the processor may still
 * shut its socket down. Stopping sets stopped_, wakes the loop and joins every worker before run()
 * or the destructor returns.
 */
#include "core/ProcessTCPConnection.h"

#include "core/ConnectionPeer.h"
#include "core/ServerHandshakeRules.h"
#include "core/ServiceRouter.h"
#include "core/SocketForwardEngine.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/LogRateLimiter.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/sslUtil.h"
#include "sdk/cpp/core/Endpoint.h"

#include <thrift/concurrency/FunctionRunner.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>

#include <sys/resource.h>
#include <sys/socket.h>

#include <cstdint>
#include <vector>

namespace {
constexpr char kLogTag[] = "tcp-connection-server";

using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransportException;
using tidelink::base::InternalException;
using tidelink::base::hashForLog;
} // namespace

namespace tidelink::service {

ProcessTCPConnection::ProcessTCPConnection(bool secure, std::shared_ptr<WTransportFactoryIf> transportFactory,
                                           std::shared_ptr<tidelink::base::SocketForwardEngine> engine, int32_t port)
    : ProcessTCPConnection(secure, std::move(transportFactory), std::move(engine), port, Limits()) {}

ProcessTCPConnection::ProcessTCPConnection(bool secure, std::shared_ptr<WTransportFactoryIf> transportFactory,
                                           std::shared_ptr<tidelink::base::SocketForwardEngine> engine, int32_t port,
                                           Limits limits)
    : ProcessConnection(secure, std::move(transportFactory)),
      socketForwardEngine_(std::move(engine)),
      port_(port),
      limits_(limits) {
    // The engine is dereferenced on every bridge, so a null one is refused here rather than at the
    // first bridged client.
    if (!socketForwardEngine_) {
        throw InternalException("socketForwardEngine");
    }
}

ProcessTCPConnection::~ProcessTCPConnection() {
    // stop() makes run() leave its loop, and cutOffHandshakes joins any workers still running, so
    // none of them outlives the members it uses. A second call finds handshakes_ already empty.
    stop();
    cutOffHandshakes();
}

void ProcessTCPConnection::run() {
    tidelink::base::setCurrentThreadName(secure_ ? "tcp-connection-server_secure"
                                                 : "tcp-connection-server_nonsecure");
    while (!stopped_.load()) {
        // Joins the workers that have finished before waiting, so finished threads are not kept
        // until the next client arrives.
        reapFinished();
        // With a deadline pending, the wait below ends in time to cut off an idle handshake even
        // when no client arrives; with none pending, only a new client or stop() wakes it.
        const std::optional<Clock::time_point> nextDeadline = cutOffExpired();
        std::deque<std::shared_ptr<TTransport>> batch;
        {
            std::unique_lock<std::mutex> lock(monitor_);
            auto ready = [this] { return stopped_.load() || !queue_.empty(); };
            if (nextDeadline) {
                // On a timeout the predicate is false and batch stays empty, so the loop just
                // reaps and cuts off again.
                wakeUp_.wait_until(lock, *nextDeadline, ready);
            } else {
                wakeUp_.wait(lock, ready);
            }
            if (stopped_.load()) {
                break;
            }
            // Swapping the whole queue lets the handshakes start outside monitor_, so
            // addConnection is never blocked while a thread is being created.
            batch.swap(queue_);
        }
        for (auto& client : batch) {
            TPLOGI("Running handshake on port : %u", static_cast<unsigned>(port_));
            startHandshake(std::move(client));
        }
    }
    cutOffHandshakes();
}

void ProcessTCPConnection::stop() {
    // exchange returns the earlier value, so only the first caller goes on to wake the loop.
    if (stopped_.exchange(true)) {
        return;
    }
    {
        // Taking and releasing monitor_ orders the store to stopped_ with a waiter that has
        // checked the predicate but not yet started to wait, so the notify below cannot be lost.
        std::lock_guard<std::mutex> lock(monitor_);
    }
    wakeUp_.notify_all();
}

void ProcessTCPConnection::addConnection(std::shared_ptr<TTransport> client) {
    rlimit descriptors{};
    // If getrlimit fails the limit becomes UINT64_MAX and no descriptor counts as reserved.
    // Example: limit 1024 with reserve 256: fd 767 passes (767 + 256 = 1023 < 1024) and fd 768 is
    // closed.
    const uint64_t descriptorLimit =
        ::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 ? static_cast<uint64_t>(descriptors.rlim_cur) : UINT64_MAX;
    const int fd = tidelink::base::SocketForwardEngine::descriptorOf(client);
    if (!ServerHandshakeRules::leavesDescriptorReserve(fd, descriptorLimit, limits_.reservedDescriptors)) {
        TPLOGW_LIMITED("descriptor %d is among the last %zu; closing the client from %s", fd,
                       limits_.reservedDescriptors, hashForLog(getClientDescription(client)).c_str());
        closeQuietly(client);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(monitor_);
        queue_.push_back(std::move(client));
    }
    wakeUp_.notify_all();
}

bool ProcessTCPConnection::admit(const std::shared_ptr<TTransport>& client, const std::string& peer) {
    // Builds two parallel vectors in the same order: running for the rules and entries for the
    // handshakes themselves, so an index the rules return maps straight back to its Handshake.
    // Done and cut-off handshakes are left out, and a handshake counts as waiting only while it is
    // idle, not released and not bridging.
    bool admitted = true;
    {
        std::lock_guard<std::mutex> lock(handshakesMutex_);
        std::vector<ServerHandshakeRules::RunningHandshake> running;
        std::vector<Handshake*> entries;
        for (auto& handshake : handshakes_) {
            if (!handshake->done && !handshake->cutOff) {
                running.push_back({handshake->peer, handshake->idle && !handshake->released && !handshake->bridging});
                entries.push_back(handshake.get());
            }
        }
        // The per-peer cap is checked first: a peer at its cap is refused even when the total has
        // room.
        if (!ServerHandshakeRules::mayStartHandshake(running, peer, limits_.maxHandshakesPerPeer)) {
            TPLOGW("%zu handshakes in progress from %s; closing its new client", limits_.maxHandshakesPerPeer,
                   hashForLog(peer).c_str());
            admitted = false;
        } else if (running.size() >= limits_.maxHandshakes) {
            // The dropped handshake is only shut down; its worker still runs until it fails. The
            // newcomer is admitted at once, so for a short time more than maxHandshakes workers
            // may exist.
            if (auto dropped = ServerHandshakeRules::handshakeToDrop(running, peer, limits_.maxHandshakes)) {
                TPLOGW("%zu handshakes in progress; dropping a waiting one from %s for a client from %s",
                       running.size(), hashForLog(entries[*dropped]->peer).c_str(), hashForLog(peer).c_str());
                cutOff(*entries[*dropped]);
            } else {
                TPLOGW("%zu handshakes in progress; closing client from %s", running.size(),
                       hashForLog(peer).c_str());
                admitted = false;
            }
        }
    }
    if (!admitted) {
        // Closed outside handshakesMutex_, which callers never hold here.
        closeQuietly(client);
    }
    return admitted;
}

void ProcessTCPConnection::startHandshake(std::shared_ptr<TTransport> client) {
    // Reaping again right before admission keeps finished handshakes from counting against the
    // caps.
    reapFinished();
    const std::string peer = getClientDescription(client);
    if (!admit(client, peer)) {
        return;
    }
    if (auto socket = std::dynamic_pointer_cast<TSocket>(client)) {
        // No single read or write may outlast the deadline either; once
        // bridged the socket is non-blocking and these no longer matter.
        socket->setRecvTimeout(limits_.handshakeTimeoutMs);
        socket->setSendTimeout(limits_.handshakeTimeoutMs);
    }
    auto handshake = std::make_shared<Handshake>();
    handshake->client = client;
    handshake->peer = peer;
    handshake->fd = tidelink::base::SocketForwardEngine::descriptorOf(client);
    handshake->deadline = Clock::now() + std::chrono::milliseconds(limits_.handshakeTimeoutMs);
    // A raw pointer is enough for the worker: the shared_ptr in handshakes_, or the list that
    // reapFinished or cutOffHandshakes moves it into, keeps the entry alive until that worker has
    // been joined.
    Handshake* entry = handshake.get();
    handshake->thread = tidelink::service::ThreadHandle(apache::thrift::concurrency::FunctionRunner::create([this, entry] {
        // The worker reads client under the lock because it resets the field itself at the end
        // while other threads compare against it.
        std::shared_ptr<TTransport> own;
        {
            std::lock_guard<std::mutex> lock(handshakesMutex_);
            own = entry->client;
        }
        run_handshake(own);
        std::lock_guard<std::mutex> lock(handshakesMutex_);
        // The worker drops its reference and marks the entry done in one locked step, so
        // reapFinished never joins a thread that might still touch the entry.
        entry->client.reset();
        entry->done = true;
    }));
    {
        std::lock_guard<std::mutex> lock(handshakesMutex_);
        // The entry goes into handshakes_ before the worker starts, so the worker's callbacks,
        // which look entries up by client, always find it.
        handshakes_.push_back(handshake);
    }
    handshake->thread.start();
}

void ProcessTCPConnection::reapFinished() {
    std::list<std::shared_ptr<Handshake>> finished;
    {
        std::lock_guard<std::mutex> lock(handshakesMutex_);
        // Entries are moved out under the lock and joined outside it, so other users of
        // handshakesMutex_ do not wait while a thread finishes.
        for (auto it = handshakes_.begin(); it != handshakes_.end();) {
            if ((*it)->done) {
                finished.push_back(*it);
                it = handshakes_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& handshake : finished) {
        handshake->thread.join();
    }
}

void ProcessTCPConnection::cutOff(Handshake& handshake) {
    // The flag is set even when no shutdown is done, so the handshake no longer counts toward the
    // caps and is not timed again.
    if (!handshake.done && !handshake.released && !handshake.bridging && !handshake.cutOff && handshake.fd >= 0) {
        // Wakes a read or write that waits on the peer (a TLS handshake
        // included, whatever reads the head); the handshake then fails and
        // closes the client itself.
        ::shutdown(handshake.fd, SHUT_RDWR);
    }
    handshake.cutOff = true;
}

std::optional<ProcessTCPConnection::Clock::time_point> ProcessTCPConnection::cutOffExpired() {
    const Clock::time_point now = Clock::now();
    std::optional<Clock::time_point> next;
    std::lock_guard<std::mutex> lock(handshakesMutex_);
    for (auto& handshake : handshakes_) {
        // Only handshakes still waiting for the peer's head are timed; once the head has arrived
        // (requestReceived) or the socket has left the handshake, the deadline no longer applies.
        if (handshake->done || handshake->cutOff || !handshake->idle || handshake->released || handshake->bridging) {
            continue;
        }
        if (handshake->deadline <= now) {
            TPLOGI("no head from %s within %d ms; closing the connection", hashForLog(handshake->peer).c_str(),
                   limits_.handshakeTimeoutMs);
            cutOff(*handshake);
        } else if (!next || handshake->deadline < *next) {
            next = handshake->deadline;
        }
    }
    return next;
}

void ProcessTCPConnection::cutOffHandshakes() {
    std::list<std::shared_ptr<Handshake>> running;
    {
        std::lock_guard<std::mutex> lock(handshakesMutex_);
        // cuttingOff_ is set under the same lock that claimForBridging reads it under, so no
        // handshake is handed to the engine after this point.
        cuttingOff_ = true;
        for (auto& handshake : handshakes_) {
            cutOff(*handshake);
        }
        running.swap(handshakes_);
    }
    // Joined outside the lock because each worker takes handshakesMutex_ in its last step; joining
    // while holding it would wait forever.
    for (auto& handshake : running) {
        handshake->thread.join();
    }
}

void ProcessTCPConnection::requestReceived(const std::shared_ptr<TTransport>& client) {
    std::lock_guard<std::mutex> lock(handshakesMutex_);
    for (auto& handshake : handshakes_) {
        if (handshake->client == client) {
            // The peer has sent its head, so its deadline stops and admit no longer treats it as
            // waiting when choosing one to drop.
            handshake->idle = false;
        }
    }
}

void ProcessTCPConnection::releaseClient(const std::shared_ptr<TTransport>& client) {
    {
        std::lock_guard<std::mutex> lock(handshakesMutex_);
        for (auto& handshake : handshakes_) {
            if (handshake->client == client) {
                // released is set before the close, so cutOff never shuts down a descriptor number
                // the system may already have handed to another socket.
                handshake->released = true;
            }
        }
    }
    closeQuietly(client);
}

bool ProcessTCPConnection::claimForBridging(const std::shared_ptr<TTransport>& client) {
    std::lock_guard<std::mutex> lock(handshakesMutex_);
    if (cuttingOff_) {
        return false;
    }
    // This returns true even when no entry matches the client; only stopping refuses.
    for (auto& handshake : handshakes_) {
        if (handshake->client == client) {
            handshake->bridging = true;
        }
    }
    return true;
}

void ProcessTCPConnection::bridgeClient(const Description& service, std::shared_ptr<TTransport> client,
                                        const std::string& rlabel) {
    // Throws when the service is not hosted here, before any local connection is made.
    LocalEndpoint endpoint = ServiceRouter::getInstance().getLocalAddress(service);
    TPLOGD("Bridge client=[%s] to %s", getClientDescription(client).c_str(), endpoint.str().c_str());
    // Named after the peer: the service learns which address it speaks to.
    auto peer = std::dynamic_pointer_cast<TSocket>(client);
    // The claim comes after the local connection is made, so a stop that begins while connecting
    // still keeps the client away from the engine; the throw then fails the handshake.
    std::shared_ptr<TTransport> local = ConnectionPeer::connectBridge(endpoint.path, peer ? peer->getPeerAddress() : "");
    if (!claimForBridging(client)) {
        throw TTransportException(TTransportException::INTERRUPTED, "the server is stopping");
    }
    socketForwardEngine_->addTransportPair(client, local, rlabel, service.sid);
}

std::string ProcessTCPConnection::getClientDescription(const std::shared_ptr<TTransport>& client) {
    auto socket = std::dynamic_pointer_cast<TSocket>(client);
    return socket ? socket->getPeerAddress() : "<None>";
}

} // namespace tidelink::service
