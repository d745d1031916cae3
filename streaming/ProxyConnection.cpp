#include "streaming/ProxyConnection.h"

#include "sdk/cpp/base/Logger.h"
#include "streaming/ProxyTarget.h"
#include "streaming/RelayChannel.h"
#include "streaming/ReplyHead.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <utility>
#include <vector>

namespace orbelle::streaming {

namespace {
constexpr char kLogTag[] = "stream-proxy";
// At most what one writev takes.
constexpr size_t kWritesGathered = 64;
// Buffers of written chunks kept for the next ones a lagging TV makes
// queue: no allocation, and no fresh pages to fault in, per chunk.
constexpr size_t kSpareBuffers = 2;
constexpr size_t kSmallestSpare = 16 * 1024;
constexpr size_t kLargestSpare = 1024 * 1024;
}

namespace asio = boost::asio;
using boost::system::error_code;

ProxyConnection::ProxyConnection(asio::ip::tcp::socket socket, std::string peerAddress, ConnectionOwner& owner,
                                 const ProxyLimits& limits)
    : socket_(std::move(socket)), deadline_(socket_.get_executor()), owner_(owner), limits_(limits),
      peerAddress_(std::move(peerAddress)) {
    error_code ignored;
    auto local = socket_.local_endpoint(ignored);
    if (!ignored && local.address().is_v4() && !local.address().is_unspecified()) {
        localAddress_ = local.address().to_string();
    }
}

void ProxyConnection::start() {
    // Relayed bytes are written straight from libcurl's buffer while the
    // socket takes them (deliver); that write must never block the loop.
    error_code ignored;
    socket_.non_blocking(true, ignored);
    headStart_ = std::chrono::steady_clock::now();
    readLine();
}

void ProxyConnection::readLine() {
    // Lines already received are taken at once; only waiting for one has a
    // deadline.
    for (size_t end = buffer_.find("\r\n"); end != std::string::npos; end = buffer_.find("\r\n")) {
        if (!takeLine(end + 2)) {
            return;
        }
    }
    // One line may take the line time-out and its one extension, and the
    // whole head no longer than the head time-out.
    auto now = std::chrono::steady_clock::now();
    auto lineEnd = now + limits_.lineTimeout + limits_.lineExtension;
    deadline_.expires_at(std::min(lineEnd, headStart_ + limits_.headTimeout));
    deadline_.async_wait([self = shared_from_this()](const error_code& error) {
        if (!error) {
            self->close();
        }
    });
    asio::async_read_until(socket_, asio::dynamic_buffer(buffer_, limits_.maxLineBytes), "\r\n",
                           [self = shared_from_this()](const error_code& error, size_t length) {
                               self->onLine(error, length);
                           });
}

void ProxyConnection::onLine(const error_code& error, size_t length) {
    if (closed_) {
        return;
    }
    if (error) {
        close();
        return;
    }
    if (takeLine(length)) {
        readLine();
    }
}

bool ProxyConnection::takeLine(size_t length) {
    std::string line = buffer_.substr(0, length);
    buffer_.erase(0, length);
    headBytes_ += length;
    ++headLines_;
    if (headBytes_ > limits_.maxHeadBytes || headLines_ > limits_.maxHeadLines) {
        close();
        return false;
    }
    switch (parser_.feed(line)) {
    case ProxyHeadParser::Step::Close:
        close();
        return false;
    case ProxyHeadParser::Step::Complete:
        deadline_.cancel();
        completeHead();
        return false;
    case ProxyHeadParser::Step::ReadMore:
        return applyTarget();
    }
    return false;
}

bool ProxyConnection::applyTarget() {
    if (!haveTarget_) {
        host_ = *parser_.target();
        haveTarget_ = true;
    }
    if (ProxyTarget::isAbsolute(host_)) {
        owner_.closeVideoDuplicates(*this, host_);
        owner_.offerHostCopy(host_);
        return true;
    }
    if (!owner_.hostCopy().empty()) {
        if (auto rebuilt = ProxyTarget::rebuildRelative(host_, owner_.hostCopy())) {
            host_ = *rebuilt;
            return true;
        }
    }
    close();
    return false;
}

void ProxyConnection::completeHead() {
    auto url = ProxyTarget::urlToFetch(host_);
    if (!url) {
        close();
        return;
    }
    if (!owner_.originAllowed(*url)) {
        TPLOGW("refused %s: its origin was not handed out", ProxyTarget::loggable(*url).c_str());
        refuse(403);
        return;
    }
    if (!owner_.startRelay(shared_from_this(), *url, parser_.range())) {
        TPLOGW("refused %s: too many relays", ProxyTarget::loggable(*url).c_str());
        refuse(503);
        return;
    }
    watchForHangUp();
}

void ProxyConnection::watchForHangUp() {
    // Nothing more is read from the TV, but a read stays pending so that its
    // hang-up ends the relay.
    socket_.async_read_some(asio::buffer(hangUpByte_), [self = shared_from_this()](const error_code& error, size_t) {
        if (self->closed_) {
            return;
        }
        if (error) {
            self->close();
            return;
        }
        self->watchForHangUp();
    });
}

void ProxyConnection::attachChannel(std::shared_ptr<RelayChannel> channel, TvTraffic::Transfer transfer) {
    channel_ = std::move(channel);
    transfer_.emplace(std::move(transfer));
}

size_t ProxyConnection::deliverHead(std::string_view head, std::optional<std::string> rawContentType) {
    if (rawContentType) {
        replyContentType_ = *rawContentType;
    }
    return deliver(head);
}

size_t ProxyConnection::deliver(std::string_view bytes) {
    if (closed_) {
        return 0;
    }
    if (!writing_ && writes_.empty()) {
        // Non-blocking: a full socket answers would_block at once. Any other
        // failure is left to the queued write, whose handler closes.
        error_code error;
        const size_t sent = socket_.write_some(asio::buffer(bytes.data(), bytes.size()), error);
        if (!error) {
            bytes.remove_prefix(sent);
            if (transfer_) {
                transfer_->sent(sent);
            }
        }
    }
    if (bytes.empty()) {
        return 0;
    }
    std::string copy;
    if (!spares_.empty()) {
        copy = std::move(spares_.back());
        spares_.pop_back();
    }
    copy.assign(bytes);
    enqueue(std::move(copy), true);
    return bytes.size();
}

void ProxyConnection::refuse(long status) {
    enqueue(ReplyHead::refusal(status), false);
    finishWrites();
}

void ProxyConnection::finishWrites() {
    closeAfterWrites_ = true;
    if (!writing_) {
        close();
    }
}

void ProxyConnection::cutAfterWrites() {
    resetOnClose_ = true;
    finishWrites();
}

void ProxyConnection::enqueue(std::string bytes, bool counted) {
    if (closed_) {
        return;
    }
    writes_.push_back({std::move(bytes), counted});
    if (!writing_) {
        writeNext();
    }
}

void ProxyConnection::writeNext() {
    if (writes_.empty()) {
        writing_ = false;
        if (closeAfterWrites_) {
            close();
        }
        return;
    }
    writing_ = true;
    // What queued up goes out in one gathered write.
    const size_t count = std::min(writes_.size(), kWritesGathered);
    std::vector<asio::const_buffer> buffers;
    buffers.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        buffers.push_back(asio::buffer(writes_[i].bytes));
    }
    asio::async_write(socket_, std::move(buffers), [self = shared_from_this(), count](const error_code& error,
                                                                                      size_t written) {
        if (self->closed_) {
            return;
        }
        if (self->transfer_) {
            self->transfer_->sent(written);
        }
        // Popped first: a relay that resumes from here queues behind them.
        size_t writes = 0;
        size_t bytes = 0;
        for (size_t i = 0; i < count; ++i) {
            PendingWrite& written = self->writes_.front();
            if (written.counted) {
                ++writes;
                bytes += written.bytes.size();
            }
            const size_t capacity = written.bytes.capacity();
            if (self->spares_.size() < kSpareBuffers && capacity >= kSmallestSpare && capacity <= kLargestSpare) {
                self->spares_.push_back(std::move(written.bytes));
            }
            self->writes_.pop_front();
        }
        if (writes > 0 && self->channel_) {
            self->channel_->writesCompleted(writes, bytes);
        }
        if (error) {
            self->close();
            return;
        }
        self->writeNext();
    });
}

void ProxyConnection::close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    deadline_.cancel();
    error_code ignored;
    if (resetOnClose_) {
        // No shutdown first: its FIN would reach the TV before the reset and
        // end a body without a length as a whole one.
        socket_.set_option(asio::socket_base::linger(true, 0), ignored);
    } else {
        socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    }
    socket_.close(ignored);
    // The queued buffers stay until the connection goes: an aborted write may
    // still name the one in flight.
    if (channel_) {
        channel_->connectionClosed();
    }
    transfer_.reset();
    owner_.connectionClosed(shared_from_this());
}

} // namespace orbelle::streaming
