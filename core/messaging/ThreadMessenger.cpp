/*
 * The name-to-thread registry behind MessageableThread::postTo: threads add and remove themselves,
 * and a post looks up the name and delivers under the same mutex.
 */
#include "core/messaging/ThreadMessenger.h"

#include "core/messaging/MessageableThread.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/Logger.h"

#include <memory>

using tidelink::base::Exception;
using tidelink::base::Message;
using tidelink::base::MessageableThread;

namespace {
constexpr char kLogTag[] = "msgt";
}

namespace tidelink::service {

ThreadMessenger& ThreadMessenger::getInstance() {
    // Leaked on purpose: threads may still post while statics are torn down.
    static ThreadMessenger* instance = new ThreadMessenger;
    return *instance;
}

void ThreadMessenger::add(MessageableThread* thread) {
    if (!thread) {
        throw Exception("MessageableThread is null");
    }
    TPLOGI("ThreadMessenger::add thread=%s", thread->getName().c_str());
    std::lock_guard lock(lock_);
    // try_emplace leaves an existing entry alone, so a second thread with the same name is written
    // over it explicitly, with a warning.
    auto [entry, inserted] = threads_.try_emplace(thread->getName(), thread);
    if (!inserted) {
        TPLOGW("overriding thread=%s in TMessenger", thread->getName().c_str());
        entry->second = thread;
    }
}

void ThreadMessenger::remove(MessageableThread* thread) {
    TPLOGI("ThreadMessenger::remove thread=%s", thread ? thread->getName().c_str() : "NULL");
    if (!thread) {
        return;
    }
    std::lock_guard lock(lock_);
    auto entry = threads_.find(thread->getName());
    // A name now held by another thread, or not held at all, is left untouched.
    if (entry == threads_.end() || entry->second != thread) {
        TPLOGI("not removing thread=%s because it is not the thread in the map", thread->getName().c_str());
        return;
    }
    threads_.erase(entry);
}

void ThreadMessenger::post(const char* name, Message* message) {
    // Thrown before ownership is taken, so nothing is destroyed here.
    if (!message) {
        throw Exception("message is null");
    }
    // From here on, every early return destroys the message, including a return for an unknown or
    // null name.
    std::unique_ptr<Message> owned(message);
    const char* shownName = name ? name : "NULL";
    TPLOGI("ThreadMessenger::post thread=%s, message=%s", shownName, owned->name());
    std::lock_guard lock(lock_);
    auto entry = name ? threads_.find(name) : threads_.end();
    if (entry == threads_.end()) {
        TPLOGW("Messageable thread not found: %s", shownName);
        return;
    }
    // enqueue runs while lock_ is held, so a receiver in its destructor blocks in remove() until
    // this delivery is done.
    entry->second->enqueue(owned.release());
}

} // namespace tidelink::service
