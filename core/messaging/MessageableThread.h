#pragma once

#include "core/messaging/Message.h"
#include "core/messaging/MessageQueue.h"

#include <thrift/concurrency/Thread.h>

#include <atomic>
#include <string>

namespace tidelink::service {
class ThreadMessenger;
}

namespace tidelink::base {

// A named engine that runs on a thread of its own and takes messages from
// its queue. It registers under its name when made and unregisters when
// destroyed; its owner runs it on a ThreadHandle, calls stop() and destroys
// it only after the join.
//
// A subclass's run() sets the system thread name, loops with
// processMessages() and does its closing work; dispatch() owns each message
// and returns false to end the loop (at least for SystemMessage::Exit).
class MessageableThread : public apache::thrift::concurrency::Runnable {
public:
    explicit MessageableThread(const char* name);
    MessageableThread(const MessageableThread&) = delete;
    MessageableThread& operator=(const MessageableThread&) = delete;
    ~MessageableThread() override;

    void run() override = 0;

    // Takes ownership of the message; once stopping, destroys it instead.
    virtual void post(Message* message);

    // Owns the message; false ends the loop.
    virtual bool dispatch(Message* message) = 0;

    // Queues Exit (even when already stopping), then refuses later posts.
    virtual void stop();

    // Hands the message to the thread registered under name; an unknown
    // name destroys it. A null message throws Exception.
    static void postTo(const char* name, Message* message);

    const std::string& getName() const noexcept { return name_; }

protected:
    // Takes messages in order and dispatches them until dispatch() says to end.
    void processMessages();

private:
    friend class tidelink::service::ThreadMessenger;

    // The non-virtual body of post(): the registry delivers through it, so a
    // post by name never reads the vtable of a thread being destroyed.
    void enqueue(Message* message);

    MessageQueue queue_;
    std::atomic<bool> stopping_{false};
    std::string name_;
};

} // namespace tidelink::base
