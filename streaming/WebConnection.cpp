/*
 * Serves one accepted socket for one worker. nextHead gathers bytes into received_ until
 * ReceivedHead finds a head end within maxHeadBytes, takes its Range lines out and arms deadline_.
 * read and readable then hand the parser the buffered head and further bytes until that deadline.
 * write sends everything with non-blocking sends, waiting for room out of the budget in waited_
 * that taken() renews for each chunkBytes sent. nextHead must come first: with deadline_ still
 * empty, read gives end of stream.
 */
#include "streaming/WebConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orbelle::streaming {

namespace {

using Clock = HeadDeadline::Clock;

// Each receive appends at most this much, through a buffer on the stack.
constexpr size_t kReceiveBytes = 16 * 1024;

// The address getpeername or getsockname gives for the socket.
std::optional<WebConnection::Endpoint> endpointOf(int fd, int (*name)(int, sockaddr*, socklen_t*)) {
    // Large enough for either address family, so one call serves IPv4 and IPv6 peers alike.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (name(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return std::nullopt;
    }
    // Room for the longest IPv6 text, which also fits any IPv4 text.
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &ipv4.sin_addr, text, sizeof text);
        return WebConnection::Endpoint{text, ntohs(ipv4.sin_port)};
    }
    if (address.ss_family == AF_INET6) {
        const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &ipv6.sin6_addr, text, sizeof text);
        return WebConnection::Endpoint{text, ntohs(ipv6.sin6_port)};
    }
    // A socket of any other family has no numeric address and port here.
    return std::nullopt;
}

// Whether the socket becomes ready for `events` (or fails) by `until`; a
// signal does not end the wait.
bool waitFor(int fd, short events, Clock::time_point until) {
    while (true) {
        pollfd entry{fd, events, 0};
        // The time left is computed again each round, so a wait a signal broke off resumes only
        // for what remains of `until`.
        const int ready = ::poll(&entry, 1, HeadDeadline::msUntil(Clock::now(), until));
        // A timeout (0) or a real error gives false. poll reports a failed or hung-up socket as
        // ready even though it was not asked to, so the recv or send after it is what reports the
        // failure.
        if (ready >= 0 || errno != EINTR) {
            return ready > 0;
        }
    }
}

} // namespace

std::optional<WebConnection::Endpoint> WebConnection::peerOf(int fd) { return endpointOf(fd, ::getpeername); }

std::optional<WebConnection::Endpoint> WebConnection::localOf(int fd) { return endpointOf(fd, ::getsockname); }

WebConnection::WebConnection(int fd, const WebServerLimits& limits) : fd_(fd), limits_(limits) {}

std::optional<WebConnection::Head> WebConnection::nextHead() {
    // Once a head was cut short, the connection takes no further heads.
    if (endAfterReceived_) {
        return std::nullopt;
    }
    const Clock::time_point now = Clock::now();
    // The first head and later ones on a kept-alive connection get different deadlines.
    HeadDeadline deadline = heads_ == 0
                                ? HeadDeadline::forFirstHead(now, limits_.headTimeout)
                                : HeadDeadline::forNextHead(now, limits_.keepAlive, limits_.headTimeout);
    // Drops what the parser took of the previous request. Bytes the peer sent beyond it stay as
    // the start of the next head, and count as its first byte below.
    received_.erase(0, consumed_);
    consumed_ = 0;
    // received_ has just shifted, so any scan position from before is stale.
    scan_ = ReceivedHead();
    if (!received_.empty()) {
        deadline.firstByteAt(now);
    }
    while (true) {
        const auto length = scan_.lengthIn(received_);
        // A head longer than the limit falls through to the cut below, because the buffer then
        // already holds at least maxHeadBytes.
        if (length && *length <= limits_.maxHeadBytes) {
            ++heads_;
            // The Range lines are replaced in the buffer by the rest of the head, so the parser
            // never reads them; their values go out in Head.
            ReceivedHead::Split split = ReceivedHead::splitOff(std::string_view(received_).substr(0, *length), "Range");
            received_.replace(0, *length, split.rest);
            // From here on, read and readable wait under this head's deadline.
            deadline_ = deadline;
            return Head{std::move(split.values), false};
        }
        // With no head end in the first maxHeadBytes, only those bytes are kept. For example, with
        // 64 KiB a head still unfinished at 70000 bytes is cut to 65536, and read then gives end
        // of stream after them.
        if (received_.size() >= limits_.maxHeadBytes) {
            ++heads_;
            received_.resize(limits_.maxHeadBytes);
            endAfterReceived_ = true;
            deadline_ = deadline;
            return Head{{}, true};
        }
        const bool first = received_.empty();
        if (!receive(deadline)) {
            return std::nullopt;
        }
        // The deadline learns of the head's first byte when the bytes actually arrive.
        if (first) {
            deadline.firstByteAt(Clock::now());
        }
    }
}

bool WebConnection::receive(const HeadDeadline& deadline) {
    char buffer[kReceiveBytes];
    // A readiness report followed by EAGAIN goes back to polling with the same deadline.
    while (waitFor(fd_, POLLIN, deadline.due())) {
        const ssize_t count = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count > 0) {
            received_.append(buffer, static_cast<size_t>(count));
            return true;
        }
        // 0 means the peer closed its side.
        if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            return false;
        }
    }
    return false;
}

ssize_t WebConnection::read(char* into, size_t size) {
    // Only once the buffer is drained does read touch the socket again, and then it makes at most
    // one receive per call.
    if (consumed_ == received_.size()) {
        if (endAfterReceived_ || !deadline_) {
            return 0;
        }
        // Clearing before the refill keeps received_ from growing over a long body.
        received_.clear();
        consumed_ = 0;
        if (!receive(*deadline_)) {
            return -1;
        }
    }
    const size_t count = std::min(size, received_.size() - consumed_);
    std::memcpy(into, received_.data() + consumed_, count);
    consumed_ += count;
    return static_cast<ssize_t>(count);
}

bool WebConnection::readable() {
    if (consumed_ < received_.size()) {
        return true;
    }
    return !endAfterReceived_ && deadline_ && waitFor(fd_, POLLIN, deadline_->due());
}

ssize_t WebConnection::write(const char* data, size_t size) {
    size_t written = 0;
    while (written < size) {
        // MSG_NOSIGNAL makes a closed peer give EPIPE here instead of raising SIGPIPE.
        const ssize_t count = ::send(fd_, data + written, size - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0) {
            // A full socket waits out of the remaining budget. When the budget is spent, the whole
            // write fails.
            if ((errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) && waitWritable()) {
                continue;
            }
            return -1;
        }
        written += static_cast<size_t>(count);
        taken(static_cast<size_t>(count));
    }
    return static_cast<ssize_t>(size);
}

bool WebConnection::writable() { return waitWritable(); }

// A wait per write step would let a client hold its worker for ever by
// taking a few bytes now and then; one wait per chunk of bytes asks it for
// a least pace instead, however long the answer.
bool WebConnection::waitWritable() {
    // For example, with a 30 s writeTimeout and 29 s already waited since the last renewal, this
    // wait gets at most 1 s.
    const Clock::duration left = limits_.writeTimeout - waited_;
    if (left <= Clock::duration::zero()) {
        return false;
    }
    const Clock::time_point start = Clock::now();
    const bool ready = waitFor(fd_, POLLOUT, start + left);
    // The time counted is the time actually spent, whether or not room came.
    waited_ += Clock::now() - start;
    return ready;
}

void WebConnection::taken(size_t count) {
    takenSinceRenewed_ += count;
    // Clamping to at least 1 keeps the modulo below defined when chunkBytes is 0.
    const size_t chunk = std::max<size_t>(1, limits_.chunkBytes);
    if (takenSinceRenewed_ >= chunk) {
        // The remainder carries over. With 65536 per chunk, 60000 then 10000 bytes taken make
        // 70000, which renews the wait and leaves 4464 toward the next chunk.
        takenSinceRenewed_ %= chunk;
        waited_ = Clock::duration::zero();
    }
}

} // namespace orbelle::streaming
