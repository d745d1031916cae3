#include "streaming/RelayChannel.h"

#include "streaming/ProxyConnection.h"

#include <utility>

namespace orbelle::streaming {

RelayChannel::RelayChannel(Poster post, std::weak_ptr<ProxyConnection> connection)
    : post_(std::move(post)), connection_(std::move(connection)) {}

void RelayChannel::postToConnection(std::function<void(ProxyConnection&)> action, bool counted) {
    if (counted) {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return;
        }
        ++outstanding_;
    }
    post_([weak = connection_, action = std::move(action)] {
        if (auto connection = weak.lock()) {
            action(*connection);
        }
    });
}

void RelayChannel::sendHead(std::string head, std::optional<std::string> rawContentType) {
    postToConnection(
        [head = std::move(head), type = std::move(rawContentType)](ProxyConnection& connection) mutable {
            connection.deliverHead(std::move(head), std::move(type));
        },
        true);
}

void RelayChannel::send(std::string bytes) {
    postToConnection([bytes = std::move(bytes)](ProxyConnection& connection) mutable { connection.deliver(std::move(bytes)); },
                     true);
}

void RelayChannel::refuse(long status) {
    postToConnection([status](ProxyConnection& connection) { connection.refuse(status); }, false);
}

void RelayChannel::finish() {
    postToConnection([](ProxyConnection& connection) { connection.finishWrites(); }, false);
}

bool RelayChannel::waitForRoom(size_t limit, std::chrono::milliseconds recount) {
    std::unique_lock lock(mutex_);
    while (!closed_ && (outstanding_ > 0 ? outstanding_ - 1 : 0) >= limit) {
        changed_.wait_for(lock, recount);
    }
    return !closed_;
}

bool RelayChannel::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

void RelayChannel::writeCompleted() {
    {
        std::lock_guard lock(mutex_);
        if (outstanding_ > 0) {
            --outstanding_;
        }
    }
    changed_.notify_all();
}

void RelayChannel::connectionClosed() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        outstanding_ = 0;
    }
    changed_.notify_all();
}

size_t RelayChannel::writeQueue() const {
    std::lock_guard lock(mutex_);
    return outstanding_ > 0 ? outstanding_ - 1 : 0;
}

} // namespace orbelle::streaming
