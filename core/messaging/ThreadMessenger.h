#pragma once

#include "core/messaging/Message.h"

#include <map>
#include <mutex>
#include <string>

namespace tidelink::base {
class MessageableThread;
}

namespace tidelink::service {

// The process-wide registry from thread name to message thread. It does not
// own the threads: each adds itself when made and removes itself when
// destroyed. A name registered twice maps to the later thread.
class ThreadMessenger {
public:
    // Made on first use and never destroyed.
    static ThreadMessenger& getInstance();

    ThreadMessenger(const ThreadMessenger&) = delete;
    ThreadMessenger& operator=(const ThreadMessenger&) = delete;

    // A null thread throws Exception.
    void add(base::MessageableThread* thread);
    // Removes the name only while it maps to this very thread, so an old
    // thread cannot unregister its successor.
    void remove(base::MessageableThread* thread);
    // Takes ownership of the message. Delivery happens under the registry
    // lock, so it cannot race with the receiver's destructor (which removes
    // it first); an unknown name destroys the message. A null message
    // throws Exception.
    void post(const char* name, base::Message* message);

private:
    ThreadMessenger() = default;

    std::mutex lock_;
    std::map<std::string, base::MessageableThread*> threads_;
};

} // namespace tidelink::service
