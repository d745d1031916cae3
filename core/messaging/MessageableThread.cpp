/*
 * Base behaviour of message threads: registration by name in the ThreadMessenger for the object's
 * lifetime, posting into the private queue, stopping, and the read loop that feeds dispatch().
 */
#include "core/messaging/MessageableThread.h"

#include "core/messaging/SystemMessage.h"
#include "core/messaging/ThreadMessenger.h"
#include "sdk/cpp/base/Logger.h"

#include <memory>

using tidelink::service::ThreadMessenger;

namespace {
constexpr char kLogTag[] = "msgt";
}

namespace tidelink::base {

// Registers before any subclass part exists; the registry reads only the name at this point.
MessageableThread::MessageableThread(const char* name) : name_(name ? name : "") {
    TPLOGI("constructor called for thread: %s", name_.c_str());
    ThreadMessenger::getInstance().add(this);
}

MessageableThread::~MessageableThread() {
    TPLOGI("destructor called for thread: %s", name_.c_str());
    ThreadMessenger::getInstance().remove(this);
}

void MessageableThread::post(Message* message) { enqueue(message); }

// Checked before queuing, so after stop() a late message is destroyed instead of lingering in the
// queue.
void MessageableThread::enqueue(Message* message) {
    TPLOGI("post called for MessageableThread message=%s", message ? message->name() : "NULL");
    if (stopping_.load()) {
        delete message;
        return;
    }
    queue_.post(message);
}

void MessageableThread::postTo(const char* name, Message* message) {
    TPLOGI("postTo called for thread: %s, message=%s", name ? name : "NULL", message ? message->name() : "NULL");
    ThreadMessenger::getInstance().post(name, message);
}

void MessageableThread::stop() {
    TPLOGI("stop called for MessageableThread");
    // Goes straight to the queue, past enqueue's stopping check, and before the flag is set, so
    // Exit is never refused.
    queue_.post(new SystemMessage(SystemMessage::Exit));
    stopping_.store(true);
}

void MessageableThread::processMessages() {
    while (dispatch(queue_.get())) {
    }
}

} // namespace tidelink::base
