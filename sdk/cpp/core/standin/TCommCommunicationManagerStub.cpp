// Stand-in: there is no cloud channel to manage; the stack works on the local network only.

#include "sdk/cpp/core/standin/TCommCommunicationManagerStub.h"

#include "sdk/cpp/base/Logger.h"

#include <thrift/concurrency/Mutex.h>

namespace tidelink::service {

namespace {

constexpr char kLogTag[] = "tcomm-communication-manager";

apache::thrift::concurrency::Mutex& stubLock() {
    static auto* lock = new apache::thrift::concurrency::Mutex();
    return *lock;
}

// Made during static initialisation, before any stack thread can race for it.
[[maybe_unused]] apache::thrift::concurrency::Mutex& lockMadeEarly = stubLock();

} // namespace

TCommCommunicationManagerStub::TCommCommunicationManagerStub() {
    initialize();
}

TCommCommunicationManagerStub& TCommCommunicationManagerStub::getInstance() {
    static TCommCommunicationManagerStub* stub = nullptr;
    apache::thrift::concurrency::Guard guard(stubLock());
    if (stub == nullptr) {
        stub = new TCommCommunicationManagerStub();
    }
    return *stub;
}

void TCommCommunicationManagerStub::initialize() {
    TPLOGI("Initializing stub tcomm communication manager");
}

void TCommCommunicationManagerStub::shutDown() {
    TPLOGW("destroying stub TComm object");
}

} // namespace tidelink::service
