/*
 * Hosts Thrift processors on a service's internal server transport and takes their servers down
 * again. startServer wraps the processor, starts a threaded server on a thread of its own and
 * blocks until the server's event hook reports that it listens. reapServerThread stops and joins
 * such a thread on a detached helper thread and returns a future for its end. ServerTable keeps
 * one server thread per service id and always stops servers after its lock is released.
 */
#include "tideplay/core/ServerHosting.h"

#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/core/TTransportManager.h"
#include "sdk/thrift/core/BaseThriftServer.h"
#include "sdk/thrift/core/GuardedProcessor.h"
#include "sdk/thrift/core/LimitedBinaryProtocolFactory.h"
#include "sdk/thrift/core/PerMessageBufferedTransport.h"

#include <thrift/server/TThreadedServer.h>

#include <chrono>
#include <condition_variable>
#include <thread>

namespace {
constexpr char kLogTag[] = "tp-api";
}

namespace tideplay {

using apache::thrift::server::TServerEventHandler;
using tidelink::service::ThreadHandle;
using tidelink::base::Exception;

namespace {

// Learns from the server's event hook that it listens.
class ListeningSignal final : public TServerEventHandler {
public:
    // Thrift calls this hook once the server is set up to accept, just before its accept loop;
    // until then a client could not connect.
    void preServe() override {
        {
            std::lock_guard lock(mutex_);
            listening_ = true;
        }
        // Notified after the lock is released, so the waiter can take the lock at once.
        changed_.notify_all();
    }

    // True once listening; false when the limit passes first. The predicate also covers a preServe
    // that ran before the wait began.
    bool wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return listening_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool listening_ = false;
};

// How long startServer waits for the listening signal before it gives up.
constexpr auto kListenLimit = std::chrono::seconds(5);

} // namespace

std::shared_ptr<ThreadHandle> startServer(std::shared_ptr<apache::thrift::TProcessor> processor,
                                          const tidelink::service::Description& service) {
    auto transport = tidelink::service::TTransportManager().getInternalServerTransport(service);
    // Peers on the far side of the forwarding engine reach these sockets:
    // sizes are limited, the budget is reset per message, and a handler
    // that throws something odd ends only its connection.
    auto* server = new apache::thrift::server::TThreadedServer(
        tidelink::service::guardProcessor(std::move(processor)), transport,
        std::make_shared<tidelink::service::PerMessageBufferedTransportFactory>(),
        std::make_shared<tidelink::service::LimitedBinaryProtocolFactory>());
    // Shared with the server, so the signal stays valid whether startServer returns or throws.
    auto listening = std::make_shared<ListeningSignal>();
    server->setServerEventHandler(listening);
    auto thread = std::make_shared<ThreadHandle>(tidelink::service::makeThriftServerThread(server));
    thread->start();
    // On a timeout the thread is stopped and joined before the throw, so a failed start leaves no
    // server thread behind.
    if (!listening->wait(kListenLimit)) {
        reapServerThread(thread).wait();
        throw Exception("server did not come to listen: " + service.sid);
    }
    return thread;
}

// The future comes from a promise, so a caller that drops it does not block; only wait() blocks.
std::shared_future<void> reapServerThread(std::shared_ptr<ThreadHandle> thread) {
    auto done = std::make_shared<std::promise<void>>();
    std::shared_future<void> future = done->get_future().share();
    // Nothing to stop: the future is ready before it is returned.
    if (!thread || thread->empty()) {
        done->set_value();
        return future;
    }
    // The lambda holds the handle, so the thread object lives until the helper has joined it.
    std::thread([thread = std::move(thread), done] {
        try {
            tidelink::service::stopThriftServerThread(*thread);
        } catch (const std::exception& e) {
            TPLOGW("Stopping a server failed: %s", e.what());
            thread->join();
        }
        // Runs on both paths, so a waiter always wakes unless something other than a
        // std::exception escapes.
        done->set_value();
    }).detach();
    return future;
}

// The table is emptied under the lock and the servers are stopped outside it, one at a time, each
// waited for before the next.
ServerTable::~ServerTable() {
    std::map<std::string, std::shared_ptr<ThreadHandle>> left;
    {
        std::lock_guard lock(lock_);
        left.swap(servers_);
    }
    for (auto& [id, thread] : left) {
        reapServerThread(std::move(thread)).wait();
    }
}

// Swaps the new thread into the slot under the lock; a thread it displaces is stopped afterwards,
// outside the lock.
void ServerTable::add(const std::string& serviceId, std::shared_ptr<ThreadHandle> thread) {
    std::shared_ptr<ThreadHandle> replaced;
    {
        std::lock_guard lock(lock_);
        auto& slot = servers_[serviceId];
        replaced = std::move(slot);
        slot = std::move(thread);
    }
    if (replaced) {
        // Not waited for: add returns while the replaced server is still shutting down.
        reapServerThread(std::move(replaced));
    }
}

// The entry is removed under the lock before the stop starts, so a later contains or stop for the
// same id already finds nothing.
std::shared_future<void> ServerTable::stop(const std::string& serviceId) {
    std::shared_ptr<ThreadHandle> thread;
    {
        std::lock_guard lock(lock_);
        auto found = servers_.find(serviceId);
        if (found == servers_.end()) {
            // A default-constructed shared_future, whose valid() is false.
            return {};
        }
        thread = std::move(found->second);
        servers_.erase(found);
    }
    return reapServerThread(std::move(thread));
}

bool ServerTable::contains(const std::string& serviceId) {
    std::lock_guard lock(lock_);
    return servers_.contains(serviceId);
}

} // namespace tideplay
