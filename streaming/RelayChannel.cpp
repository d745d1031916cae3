/*
 * Forwards a relay's reply to its TV connection and counts the writes still queued there. Every
 * call goes through connection(), so after connectionClosed, or once the connection is gone, each
 * call does nothing.
 */
#include "streaming/RelayChannel.h"

#include "streaming/ProxyConnection.h"

#include <algorithm>
#include <utility>

namespace orbelle::streaming {

RelayChannel::RelayChannel(std::weak_ptr<ProxyConnection> connection) : connection_(std::move(connection)) {}

std::shared_ptr<ProxyConnection> RelayChannel::connection() const {
    return closed_ ? nullptr : connection_.lock();
}

void RelayChannel::sendHead(std::string_view head, std::optional<std::string> rawContentType) {
    if (auto connection = this->connection()) {
        count(connection->deliverHead(head, std::move(rawContentType)));
    }
}

void RelayChannel::send(std::string_view bytes) {
    if (auto connection = this->connection()) {
        count(connection->deliver(bytes));
    }
}

// The delivery returns the bytes left queued. Zero means the socket took everything at once, so
// nothing is counted.
void RelayChannel::count(size_t queuedBytes) {
    // Counted before its completion can be reported: completions come from
    // the loop, never from within a delivery.
    if (queuedBytes > 0) {
        ++outstanding_;
        unwrittenBytes_ += queuedBytes;
    }
}

void RelayChannel::refuse(long status) {
    if (auto connection = this->connection()) {
        connection->refuse(status);
    }
}

void RelayChannel::finish() {
    if (auto connection = this->connection()) {
        connection->finishWrites();
    }
}

void RelayChannel::cut() {
    if (auto connection = this->connection()) {
        connection->cutAfterWrites();
    }
}

void RelayChannel::whenDrainedTo(Level level, std::function<void()> resume) {
    if (closed_) {
        return;
    }
    resumeLevel_ = level;
    resume_ = std::move(resume);
}

void RelayChannel::writesCompleted(size_t writes, size_t bytes) {
    // Clamped so that a report larger than the count leaves zero rather than wrapping around.
    outstanding_ -= std::min(writes, outstanding_);
    unwrittenBytes_ -= std::min(bytes, unwrittenBytes_);
    if (resume_ && writeQueue() <= resumeLevel_.writes && unwrittenBytes_ <= resumeLevel_.bytes) {
        // Cleared before the call, so resume can register a new wait without it being wiped
        // afterwards.
        auto resume = std::move(resume_);
        resume_ = nullptr;
        resume();
    }
}

void RelayChannel::connectionClosed() {
    closed_ = true;
    outstanding_ = 0;
    unwrittenBytes_ = 0;
    // A pending resume is dropped and never runs.
    resume_ = nullptr;
}

} // namespace orbelle::streaming
