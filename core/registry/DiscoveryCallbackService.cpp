/*
 * Runs a messaging thread that passes discovery notices on to registered listeners as Thrift
 * calls. Other threads post ExplorerMessage or SystemMessage objects. dispatch reads their
 * positional fields and calls notifyServiceChange or notifySearchComplete, which walk callbacks_
 * under lock_ and call each listener's RegistrarCbClient. Each CallbackRecord owns its own socket,
 * buffered transport, protocol and client, connects on the first notice and keeps that connection
 * open. Records whose change call throws a transport error are flagged and removed after the walk,
 * and an Exit system message drops them all and stops dispatching.
 */
#include "core/registry/DiscoveryCallbackService.h"

#include "interfaces/registrar/RegistrarCb.h"
#include "core/registry/ExplorerMessage.h"
#include "core/messaging/SystemMessage.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/thrift/core/LimitedBinaryProtocolFactory.h"
#include "sdk/thrift/core/PerMessageBufferedTransport.h"
#include "sdk/thrift/core/ThreadHandle.h"

#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>

#include <cstdio>
#include <cstdlib>

namespace {
constexpr char kLogTag[] = "discovery-callback";
// Used as both the read and the write buffer size of each listener's transport.
constexpr uint32_t kBufferSize = 512;
} // namespace

namespace tidelink::service {

using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransportException;
using tidelink::base::ExtensibleMessage;
using tidelink::base::Message;
using tidelink::base::SystemMessage;

DiscoveryCallbackService::CallbackRecord::CallbackRecord(const LocalEndpoint& endpoint_, const Description& callback_,
                                                         const Limits& limits)
    : endpoint(endpoint_), callback(callback_) {
    // A TSocket built from a path uses a unix-domain socket, and nothing connects until
    // openIfNeeded runs.
    socket = std::make_shared<TSocket>(endpoint.path);
    // Both timeouts come from Limits, so a listener that stops reading makes its call throw
    // instead of holding lock_ indefinitely.
    socket->setSendTimeout(limits.sendTimeoutMs);
    socket->setConnTimeout(limits.connectTimeoutMs);
    // The connection lives as long as the listener: the size budget must
    // start afresh with every message.
    transport = std::make_shared<tidelink::service::PerMessageBufferedTransport>(socket, kBufferSize, kBufferSize);
    protocol = tidelink::service::makeBinaryProtocol(transport);
    client = std::make_shared<RegistrarCbClient>(protocol);
}

// A destructor must not throw, so any exception from close is swallowed. Destroying a record is
// how its connection ends, whether through removeCallback, expunging or clear.
DiscoveryCallbackService::CallbackRecord::~CallbackRecord() {
    try {
        transport->close();
    } catch (...) {
        // Closing a connection that already failed may fail again; nothing is lost.
    }
}

void DiscoveryCallbackService::CallbackRecord::openIfNeeded() {
    // Connecting here rather than in the constructor lets addCallback return without touching the
    // listener. A failed open throws to the caller.
    if (!transport->isOpen()) {
        transport->open();
    }
}

DiscoveryCallbackService::DiscoveryCallbackService() : DiscoveryCallbackService(Limits()) {}

DiscoveryCallbackService::DiscoveryCallbackService(const Limits& limits)
    : MessageableThread("discovery-callback"), limits_(limits) {}

DiscoveryCallbackService::~DiscoveryCallbackService() = default;

void DiscoveryCallbackService::addCallback(const LocalEndpoint& endpoint, const Description& callback) {
    // The record is built before the lock is taken, so socket setup never blocks a notice in
    // progress.
    auto record = std::make_unique<CallbackRecord>(endpoint, callback, limits_);
    std::lock_guard lock(lock_);
    callbacks_.push_back(std::move(record));
}

void DiscoveryCallbackService::removeCallback(const LocalEndpoint& endpoint) {
    std::lock_guard lock(lock_);
    // Every record on that endpoint is erased, and each destroyed record closes its connection. An
    // unknown endpoint changes nothing.
    std::erase_if(callbacks_, [&](const std::unique_ptr<CallbackRecord>& record) { return record->endpoint == endpoint; });
}

void DiscoveryCallbackService::run() {
    tidelink::base::setCurrentThreadName(getName());
    // Only a normal return from processMessages ends the loop. A transport error is logged and
    // processing resumes. Any other exception first posts ThreadFatal to the main thread and then
    // resumes.
    for (;;) {
        try {
            processMessages();
            break;
        } catch (const TTransportException& e) {
            TPLOGW("Client gone: %s", e.what());
        } catch (const std::exception& e) {
            TPLOGE("** Registrar dead: %s", e.what());
            MessageableThread::postTo("main", new SystemMessage(SystemMessage::ThreadFatal));
        }
    }
    TPLOGI("Discovery Callback Server exiting");
}

bool DiscoveryCallbackService::dispatch(Message* message) {
    // A null message aborts the process after printing an assertion-style line on stderr.
    if (!message) {
        std::fprintf(stderr, "%s:%d: %s: Assertion `message != NULL' failed.\n", __FILE__, __LINE__, __func__);
        std::fflush(stderr);
        std::abort();
    }
    // From here the message is owned, so it is deleted on every return path.
    std::unique_ptr<Message> owned(message);
    TPLOGI("discovery-callback: message=%s", owned->name());
    auto* coded = dynamic_cast<ExtensibleMessage*>(owned.get());
    // A message without a code is logged and otherwise ignored.
    if (!coded) {
        return true;
    }
    // System messages are tested first, so their codes never reach the explorer switch. Only Exit
    // returns false, after dropping every listener.
    if (dynamic_cast<SystemMessage*>(coded)) {
        if (coded->getCode() == SystemMessage::Exit) {
            expungeAllCallbacks();
            return false;
        }
        return true;
    }
    // Positions 0, 1 and 2 hold the explorer id, the Description and the Device, in the layout
    // ExplorerMessage's constructor stores. For example, Expired becomes a Removed notice, while
    // codes such as Found or Dump fall to default and are ignored.
    switch (coded->getCode()) {
    case ExplorerMessage::Publish:
    case ExplorerMessage::Resolved:
        notifyServiceChange(Change::Added, coded->getPositional<std::string>(0), coded->getPositional<Description>(1),
                            coded->getPositional<Device>(2));
        break;
    case ExplorerMessage::Unpublish:
    case ExplorerMessage::Expired:
        notifyServiceChange(Change::Removed, coded->getPositional<std::string>(0),
                            coded->getPositional<Description>(1), coded->getPositional<Device>(2));
        break;
    case ExplorerMessage::ResolvTimeout:
    case ExplorerMessage::CancelResolv:
        notifySearchComplete(coded->getPositional<std::string>(0));
        break;
    default:
        break;
    }
    return true;
}

// The inner block scopes the lock. lock_ is a plain std::mutex, so expungeFailedCallbacks, which
// locks it again, must run after release or the thread would deadlock.
void DiscoveryCallbackService::notifyServiceChange(Change change, const std::string& explorerId,
                                                   const Description& service, const Device& device) {
    {
        std::lock_guard lock(lock_);
        for (const auto& record : callbacks_) {
            // A transport failure is caught per listener so the others are still told. Other
            // exception types leave the loop and dispatch.
            try {
                record->openIfNeeded();
                if (change == Change::Added) {
                    record->client->serviceAdded(device, service, explorerId);
                } else {
                    record->client->serviceRemoved(device, service, explorerId);
                }
            } catch (const TTransportException& e) {
                if (change == Change::Added) {
                    TPLOGW("service added callback failed. %s", e.what());
                    TPLOGD("fail on %s", record->endpoint.str().c_str());
                } else {
                    TPLOGW("service removed callback failed. %s", e.what());
                    TPLOGD("failed on: %s", record->endpoint.str().c_str());
                }
                // The record is flagged rather than erased because the vector is still being
                // iterated.
                record->failed = true;
            }
        }
    }
    expungeFailedCallbacks();
}

// Nothing is caught per listener here. A transport failure leaves dispatch and is handled in run,
// listeners later in the list are not called for this notice, and no record is flagged.
void DiscoveryCallbackService::notifySearchComplete(const std::string& explorerId) {
    std::lock_guard lock(lock_);
    for (const auto& record : callbacks_) {
        record->openIfNeeded();
        record->client->searchComplete(explorerId);
    }
}

void DiscoveryCallbackService::expungeFailedCallbacks() {
    std::lock_guard lock(lock_);
    // erase_if returns the number of records removed, and the log line appears only when at least
    // one went.
    const auto removed = std::erase_if(callbacks_, [](const std::unique_ptr<CallbackRecord>& record) { return record->failed; });
    if (removed > 0) {
        TPLOGI("num-expunged-callbacks=%zd", static_cast<ssize_t>(removed));
    }
}

void DiscoveryCallbackService::expungeAllCallbacks() {
    TPLOGI("Removing all callbacks");
    std::lock_guard lock(lock_);
    // Clearing destroys every record, which closes each connection.
    callbacks_.clear();
}

} // namespace tidelink::service
