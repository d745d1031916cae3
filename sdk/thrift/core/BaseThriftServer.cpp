#include "sdk/thrift/core/BaseThriftServer.h"

#include "sdk/cpp/base/Exception.h"

#include <cassert>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tidelink::service {

namespace {

using apache::thrift::concurrency::Runnable;
using apache::thrift::protocol::TProtocol;
using apache::thrift::server::TServer;
using apache::thrift::server::TServerEventHandler;
using apache::thrift::transport::TTransport;
using tidelink::base::InternalException;

// A server's stop() only interrupts a listening socket: sent before serve()
// has set that socket up, it is lost (and races with the set-up), and the
// serve loop would run on. The runner learns from the server's event hook
// when it listens and when serve() has returned, so the stop is sent after
// the one and repeated until the other.
class ServerRunner final : public Runnable {
public:
    explicit ServerRunner(std::shared_ptr<TServer> server) : server_(std::move(server)) {}

    void run() override {
        std::shared_ptr<TServerEventHandler> ownHandler = server_->getEventHandler();
        server_->setServerEventHandler(std::make_shared<ListeningNotice>(ownHandler, *this));
        struct Finished {
            ServerRunner& runner;
            std::shared_ptr<TServerEventHandler> ownHandler;
            ~Finished() {
                runner.server_->setServerEventHandler(ownHandler);
                runner.markFinished();
            }
        } finished{*this, std::move(ownHandler)};
        server_->serve();
    }

    TServer* server() const noexcept { return server_.get(); }

    void stopAndWait() {
        // A server that never reports listening gets the stop after this.
        constexpr auto kListenWait = std::chrono::seconds(2);
        constexpr auto kStopRepeat = std::chrono::milliseconds(20);
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kListenWait, [this] { return listening_ || finished_; });
        while (!finished_) {
            lock.unlock();
            stopThriftServer(server_.get());
            lock.lock();
            changed_.wait_for(lock, kStopRepeat, [this] { return finished_; });
        }
    }

private:
    // Passes every event on to the server's own handler, if it has one.
    class ListeningNotice final : public TServerEventHandler {
    public:
        ListeningNotice(std::shared_ptr<TServerEventHandler> next, ServerRunner& runner)
            : next_(std::move(next)), runner_(runner) {}

        void preServe() override {
            runner_.markListening();
            if (next_) {
                next_->preServe();
            }
        }
        void* createContext(std::shared_ptr<TProtocol> input, std::shared_ptr<TProtocol> output) override {
            return next_ ? next_->createContext(std::move(input), std::move(output)) : nullptr;
        }
        void deleteContext(void* context, std::shared_ptr<TProtocol> input,
                           std::shared_ptr<TProtocol> output) override {
            if (next_) {
                next_->deleteContext(context, std::move(input), std::move(output));
            }
        }
        void processContext(void* context, std::shared_ptr<TTransport> transport) override {
            if (next_) {
                next_->processContext(context, std::move(transport));
            }
        }

    private:
        std::shared_ptr<TServerEventHandler> next_;
        ServerRunner& runner_;
    };

    void markListening() {
        {
            std::lock_guard lock(mutex_);
            listening_ = true;
        }
        changed_.notify_all();
    }

    void markFinished() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        changed_.notify_all();
    }

    std::shared_ptr<TServer> server_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool listening_ = false;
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

} // namespace tidelink::service
