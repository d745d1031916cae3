#include "core/messaging/MessageQueue.h"

#include <cassert>
#include <utility>

namespace tidelink::base {

MessageQueue::~MessageQueue() = default;

void MessageQueue::post(Message* m) {
    assert(m && "m");
    std::unique_ptr<Message> owned(m);
    if (!owned) {
        // A null message would reach the reader as a message and crash it.
        return;
    }
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(owned));
    }
    available_.notify_one();
}

Message* MessageQueue::get() {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [this] { return !messages_.empty(); });
    std::unique_ptr<Message> first = std::move(messages_.front());
    messages_.pop_front();
    return first.release();
}

void MessageQueue::clear() {
    std::deque<std::unique_ptr<Message>> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(messages_);
    }
    // Destroyed outside the lock: a message's destructor may post.
}

} // namespace tidelink::base
