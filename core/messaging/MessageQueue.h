#pragma once

#include "core/messaging/Message.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace tidelink::base {

// A blocking first-in first-out queue that owns the messages it holds.
// Any thread may post; one thread reads.
class MessageQueue {
public:
    MessageQueue() = default;
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;
    ~MessageQueue(); // destroys what is still queued

    // Takes ownership of m, which must not be null, and wakes one reader.
    void post(Message* m);

    // Blocks until a message is there, then hands over the first one. There
    // is no stop state: only a message wakes the reader.
    Message* get();

    // Destroys every queued message.
    void clear();

private:
    std::mutex mutex_;
    std::condition_variable available_;
    std::deque<std::unique_ptr<Message>> messages_;
};

} // namespace tidelink::base
