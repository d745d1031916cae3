/*
 * Serves each accepted connection on a thread of its own, and only one thread accepts at a time.
 * After an accept, a thread hands the turn on by waking an idle thread or starting a new one. When
 * its connection ends, it waits idle while fewer than keptIdle_ are idle, and otherwise exits. The
 * counters, accepting_, stopping_ and the ids of ended threads are shared under mutex_; ended
 * threads are joined by the next startThread(), by serve() or by the destructor. stop() sets
 * stopping_ and interrupts the listener and its children.
 */
#include "sdk/thrift/core/ConnectionThreadServer.h"

#include "sdk/cpp/base/Logger.h"

#include <thrift/TProcessor.h>
#include <thrift/protocol/TProtocol.h>
#include <thrift/transport/TServerTransport.h>
#include <thrift/transport/TTransport.h>
#include <thrift/transport/TTransportException.h>

#include <algorithm>

namespace {
constexpr char kLogTag[] = "server";

using apache::thrift::TException;
using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;

// Logs and swallows a failed close, so cleanup of the remaining transports goes on.
template <class Transport>
void closeQuietly(const std::shared_ptr<Transport>& transport) {
    try {
        transport->close();
    } catch (const std::exception& e) {
        TPLOGW("closing a connection failed: %s", e.what());
    }
}

} // namespace

namespace tidelink::service {

ConnectionThreadServer::ConnectionThreadServer(
    const std::shared_ptr<apache::thrift::TProcessor>& processor,
    const std::shared_ptr<apache::thrift::transport::TServerTransport>& serverTransport,
    const std::shared_ptr<apache::thrift::transport::TTransportFactory>& transportFactory,
    const std::shared_ptr<apache::thrift::protocol::TProtocolFactory>& protocolFactory, size_t keptIdleThreads)
    : TServer(processor, serverTransport, transportFactory, protocolFactory), keptIdle_(keptIdleThreads) {}

// Sets stopping_ so idle threads exit, waits until running_ reaches zero, then joins the threads
// that have ended.
ConnectionThreadServer::~ConnectionThreadServer() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    turn_.notify_all();
    threadEnded_.wait(lock, [this] { return running_ == 0; });
    joinEnded();
}

// Starts the first accepting thread and blocks until every thread has ended, which follows stop()
// or a failure of the listener.
void ConnectionThreadServer::serve() {
    serverTransport_->listen();
    if (eventHandler_) {
        eventHandler_->preServe();
    }
    {
        std::unique_lock lock(mutex_);
        if (!stopping_) {
            startThread();
        }
        threadEnded_.wait(lock, [this] { return running_ == 0; });
        joinEnded();
    }
    // transportLock_ keeps this close from running at the same time as stop()'s interrupt calls.
    std::lock_guard transportLock(transportLock_);
    closeQuietly(serverTransport_);
}

void ConnectionThreadServer::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    turn_.notify_all();
    std::lock_guard transportLock(transportLock_);
    // Connections first: the listening socket's close ends the children's
    // interruption too.
    serverTransport_->interruptChildren();
    serverTransport_->interrupt();
}

size_t ConnectionThreadServer::threadCount() const {
    std::lock_guard lock(mutex_);
    return running_;
}

// Called with mutex_ held. running_ is raised before the thread exists, so a waiter never sees
// zero in between; if no thread can be made, the count is restored and the error rethrown.
void ConnectionThreadServer::startThread() {
    joinEnded();
    ++running_;
    try {
        threads_.emplace_back([this] { work(); });
    } catch (...) {
        --running_;
        throw;
    }
}

// work() records its id as its last step, so join() waits only for that thread to return.
void ConnectionThreadServer::joinEnded() {
    for (std::thread::id id : ended_) {
        auto found = std::find_if(threads_.begin(), threads_.end(),
                                  [id](const std::thread& thread) { return thread.get_id() == id; });
        if (found != threads_.end()) {
            found->join();
            threads_.erase(found);
        }
    }
    ended_.clear();
}

void ConnectionThreadServer::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Example with keptIdle 2: two threads sit idle, and a third finishing its connection
        // finds waiting_ == 2, leaves the loop and exits below because accepting_ is set.
        while (!stopping_ && accepting_ && waiting_ < keptIdle_) {
            ++waiting_;
            turn_.wait(lock);
            --waiting_;
        }
        if (stopping_ || accepting_) {
            break;
        }
        // Takes the accept turn; the blocking accept runs without the lock.
        accepting_ = true;
        lock.unlock();
        std::shared_ptr<TTransport> client;
        bool listenerFailed = false;
        try {
            client = serverTransport_->accept();
        } catch (const TTransportException& failure) {
            // As the library's servers: a timeout or a client gone before it
            // was taken is no reason to stop; an interruption is the stop.
            const auto type = failure.getType();
            if (type != TTransportException::TIMED_OUT && type != TTransportException::CLIENT_DISCONNECT) {
                listenerFailed = true;
                if (type != TTransportException::INTERRUPTED && type != TTransportException::END_OF_FILE) {
                    TPLOGE("listening socket failed: %s", failure.what());
                }
            }
        }
        lock.lock();
        accepting_ = false;
        if (listenerFailed) {
            stopping_ = true;
            turn_.notify_all();
            break;
        }
        // A null client means the accept gave nothing, so the turn is tried again.
        if (!client) {
            continue;
        }
        if (stopping_) {
            lock.unlock();
            closeQuietly(client);
            lock.lock();
            break;
        }
        // Someone accepts again before this connection can block its thread.
        if (waiting_ > 0) {
            turn_.notify_one();
        } else {
            try {
                startThread();
            } catch (const std::system_error& e) {
                // This thread takes the next turn once its connection ends.
                TPLOGE("no thread for accepting: %s", e.what());
            }
        }
        lock.unlock();
        serveConnection(client);
        lock.lock();
    }
    // ended_ is read by joinEnded() under the same lock; the notify lets serve() or the destructor
    // recheck running_.
    --running_;
    ended_.push_back(std::this_thread::get_id());
    threadEnded_.notify_all();
}

// Builds the transports and protocols, sharing one object where both factories match. It then runs
// process() until peek() finds no more input, the processor returns false or anything throws.
// Afterwards it deletes the event context and closes each distinct transport and the client.
void ConnectionThreadServer::serveConnection(const std::shared_ptr<TTransport>& client) {
    std::shared_ptr<TTransport> input;
    std::shared_ptr<TTransport> output;
    std::shared_ptr<apache::thrift::protocol::TProtocol> inputProtocol;
    std::shared_ptr<apache::thrift::protocol::TProtocol> outputProtocol;
    try {
        input = inputTransportFactory_->getTransport(client);
        // One buffered transport reads and writes when both sides are made alike.
        output = outputTransportFactory_ == inputTransportFactory_ ? input
                                                                   : outputTransportFactory_->getTransport(client);
        inputProtocol = inputProtocolFactory_->getProtocol(input);
        outputProtocol = outputProtocolFactory_ == inputProtocolFactory_ && output == input
                             ? inputProtocol
                             : outputProtocolFactory_->getProtocol(output);
    } catch (const std::exception& e) {
        TPLOGW("connection not served: %s", e.what());
        closeQuietly(client);
        return;
    }
    std::shared_ptr<apache::thrift::TProcessor> processor;
    try {
        processor = getProcessor(inputProtocol, outputProtocol, client);
    } catch (const std::exception& e) {
        TPLOGW("no processor for a connection: %s", e.what());
        closeQuietly(client);
        return;
    }
    void* context = eventHandler_ ? eventHandler_->createContext(inputProtocol, outputProtocol) : nullptr;
    for (;;) {
        if (eventHandler_) {
            eventHandler_->processContext(context, client);
        }
        try {
            // A client that has closed ends here, not in an exception from
            // the middle of a message.
            if (!input->peek() || !processor->process(inputProtocol, outputProtocol, context)) {
                break;
            }
        } catch (const TTransportException& failure) {
            const auto type = failure.getType();
            if (type != TTransportException::END_OF_FILE && type != TTransportException::INTERRUPTED &&
                type != TTransportException::TIMED_OUT) {
                TPLOGW("connection ended: %s", failure.what());
            }
            break;
        } catch (const TException& failure) {
            TPLOGW("connection ended after a processing failure: %s", failure.what());
            break;
        } catch (const std::exception& failure) {
            TPLOGW("connection ended after a failure: %s", failure.what());
            break;
        }
    }
    if (eventHandler_) {
        eventHandler_->deleteContext(context, inputProtocol, outputProtocol);
    }
    closeQuietly(input);
    if (output != input) {
        closeQuietly(output);
    }
    closeQuietly(client);
}

} // namespace tidelink::service
