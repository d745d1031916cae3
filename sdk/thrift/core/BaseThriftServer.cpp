#include "sdk/thrift/core/BaseThriftServer.h"

#include "sdk/cpp/base/Exception.h"

#include <cassert>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tidelink::base {

namespace {

using apache::thrift::concurrency::Runnable;
using apache::thrift::server::TServer;

// A server's stop() only interrupts a listening socket: sent before serve()
// has started listening it is lost, and the serve loop would run on. The
// runner knows when serve() has returned, so the stop can be repeated until
// it has.
class ServerRunner final : public Runnable {
public:
    explicit ServerRunner(std::shared_ptr<TServer> server) : server_(std::move(server)) {}

    void run() override {
        struct Finished {
            ServerRunner& runner;
            ~Finished() { runner.markFinished(); }
        } finished{*this};
        server_->serve();
    }

    TServer* server() const noexcept { return server_.get(); }

    void stopAndWait() {
        constexpr auto kStopRepeat = std::chrono::milliseconds(20);
        std::unique_lock lock(mutex_);
        while (!finished_) {
            lock.unlock();
            stopThriftServer(server_.get());
            lock.lock();
            ended_.wait_for(lock, kStopRepeat, [this] { return finished_; });
        }
    }

private:
    void markFinished() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        ended_.notify_all();
    }

    std::shared_ptr<TServer> server_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool finished_ = false;
};

ThreadHandle makeServerThread(std::shared_ptr<TServer> server) {
    // Scheduling policy, priority and stack size cannot be set through the
    // thread kit here; the system's defaults apply.
    return ThreadHandle(std::make_shared<ServerRunner>(std::move(server)));
}

} // namespace

ThreadHandle makeThriftServerThread(TServer* server) {
    assert(server && "server");
    std::shared_ptr<TServer> owned(server);
    if (!owned) {
        throw InternalException("invalid argument in makeThriftServerThread");
    }
    return makeServerThread(std::move(owned));
}

std::pair<ThreadHandle, ThreadHandle> makeThriftServerThreads(std::shared_ptr<TServer> first,
                                                              std::shared_ptr<TServer> second) {
    assert(first && "server");
    assert(second && "server");
    if (!first || !second) {
        throw InternalException("invalid argument in makeThriftServerThreads");
    }
    ThreadHandle firstThread = makeServerThread(std::move(first));
    ThreadHandle secondThread = makeServerThread(std::move(second));
    return {std::move(firstThread), std::move(secondThread)};
}

void stopThriftServer(TServer* server) {
    if (!server) {
        throw InternalException("invalid argument in stopThriftServer");
    }
    server->stop();
}

void stopThriftServerThread(ThreadHandle& thread) {
    std::shared_ptr<Runnable> runnable = thread.runnable();
    if (auto* runner = dynamic_cast<ServerRunner*>(runnable.get())) {
        if (thread.started()) {
            runner->stopAndWait();
        } else {
            stopThriftServer(runner->server());
        }
    } else {
        // A handle made straight from a server; stop() may be lost if it
        // has not begun listening yet.
        stopThriftServer(dynamic_cast<TServer*>(runnable.get()));
    }
    thread.join();
}

} // namespace tidelink::base
