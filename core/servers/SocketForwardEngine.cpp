/*
 * Forwards bytes between paired sockets on one poll() thread. Each pair is two TransportRecords in
 * records_, one per direction, keyed by the descriptor it reads from and holding its own buffer
 * window [begin, end). addTransportPair and removeTransportPair change the map under mutex_, then
 * write to a self-pipe so a blocked poll() rebuilds its list. Each pass watches the pipe and every
 * record's descriptor, then pumps both directions of each ready descriptor. A direction that
 * fails, or has ended and sent all it read, takes down its pair and every pair whose record shares
 * its label.
 */
#include "core/servers/SocketForwardEngine.h"

#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/core/BrokenPipeSignal.h"
#include "sdk/cpp/core/TpSSLSocket.h"
#include "sdk/thrift/core/ThreadHandle.h"

#include <thrift/transport/TSocket.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr char kLogTag[] = "sfwd";
// Rounds of read-then-write per direction and pass: enough to keep a busy
// pair moving, few enough that it cannot starve the others.
constexpr int kRoundsPerPass = 4;

bool setNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// EINTR counts as would-block, so an interrupted call is retried on a later pass instead of
// failing the pair.
bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// Takes the oldest queued OpenSSL error; with none queued, as when a socket call failed under TLS,
// errno gives the text.
std::string tlsErrorText() {
    unsigned long code = ERR_get_error();
    if (code == 0) {
        return std::strerror(errno);
    }
    char text[256];
    ERR_error_string_n(code, text, sizeof(text));
    return text;
}

} // namespace

namespace tidelink::base {

SocketForwardEngine::SocketForwardEngine() {
    int fds[2];
    // Non-blocking ends mean wake() never stalls a caller and drainWakePipe() stops when the pipe
    // is empty; close-on-exec keeps the pipe out of child processes.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        int error = errno;
        throw SyscallException(error, std::strerror(error));
    }
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
    // A TLS write to a peer that has gone must fail, not end the process.
    tidelink::service::ignoreBrokenPipeSignal();
}

SocketForwardEngine::~SocketForwardEngine() {
    // Only first is closed: each pair holds one record per side, so each transport is the first of
    // one of them.
    for (auto& [fd, record] : records_) {
        closeTransport(record.first, record.firstTls);
    }
    records_.clear();
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

int SocketForwardEngine::descriptorOf(const std::shared_ptr<TTransport>& transport) {
    // A transport not derived from TSocket gives -1, which makes addTransportPair refuse the pair.
    auto socket = std::dynamic_pointer_cast<apache::thrift::transport::TSocket>(transport);
    return socket ? static_cast<int>(socket->getSocketFD()) : -1;
}

void SocketForwardEngine::wake() {
    // The pipe is non-blocking: when it is full a wake-up is pending anyway.
    [[maybe_unused]] ssize_t written = ::write(wakeWrite_, "W", 1);
}

void SocketForwardEngine::drainWakePipe() {
    char bytes[512];
    // Reads until the pipe is empty (read fails with EAGAIN), so any number of wake() calls costs
    // one pass.
    while (::read(wakeRead_, bytes, sizeof(bytes)) > 0) {
    }
}

void SocketForwardEngine::stop() {
    TPLOGI("SocketForwardEngine: stopping...");
    stopRequested_.store(true);
    wake();
}

void SocketForwardEngine::run() {
    setCurrentThreadName("sfwd");
    std::vector<pollfd> watched;
    while (!stopRequested_.load()) {
        // -1 blocks until an event; it is set to 0 when a TLS record already holds decrypted
        // bytes.
        int timeout = -1;
        watched.clear();
        // Slot 0 is the wake pipe; record descriptors start at index 1, which the processing loop
        // below relies on.
        watched.push_back(pollfd{wakeRead_, POLLIN, 0});
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto& [fd, record] : records_) {
                short events = 0;
                // Read interest exists only while the direction is open and its buffer has room; a
                // TLS read that is blocked on a write waits for POLLOUT instead.
                if (!record.endOfStream && record.end < record.buffer.size()) {
                    events |= record.readWaitsFor != 0 ? record.readWaitsFor : POLLIN;
                }
                if (hasDecryptedBytes(record)) {
                    // Bytes already inside the TLS state never wake poll().
                    timeout = 0;
                }
                // The record keyed by secondFd writes into this descriptor. For fds 7 and 9, bytes
                // waiting in record 9 set POLLOUT on entry 7.
                auto reverse = records_.find(record.secondFd);
                if (reverse != records_.end() && reverse->second.end > reverse->second.begin) {
                    events |= reverse->second.writeWaitsFor != 0 ? reverse->second.writeWaitsFor : POLLOUT;
                }
                // An entry with no events still gets POLLERR and POLLHUP reported, so a broken
                // idle socket wakes the loop.
                watched.push_back(pollfd{fd, events, 0});
            }
        }
        TPLOGD("maxfd FD: %d", watched.back().fd);
        if (::poll(watched.data(), watched.size(), timeout) < 0) {
            int error = errno;
            if (error == EINTR) {
                continue;
            }
            TPLOGE("poll failed: %s", std::strerror(error));
            throw SyscallException(error, std::strerror(error));
        }
        if (watched[0].revents != 0) {
            drainWakePipe();
        }
        // The lock was released during poll(), so a watched descriptor may be gone; find() skips
        // it.
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 1; i < watched.size(); ++i) {
            const int fd = watched[i].fd;
            auto found = records_.find(fd);
            if (found == records_.end()) {
                continue;
            }
            if (watched[i].revents == 0 && !hasDecryptedBytes(found->second)) {
                continue;
            }
            TPLOGD("SFWD: run() fd = %d", fd);
            // Readiness of a descriptor serves both directions that use it:
            // reading from it and writing into it.
            const int otherFd = found->second.secondFd;
            // For fds 7 and 9, readiness on 7 pumps 7 to 9, then 9 to 7, which writes into 7. A
            // missing record means the pair is gone.
            for (int side : {fd, otherFd}) {
                auto record = records_.find(side);
                if (record == records_.end()) {
                    break;
                }
                TransportRecord& direction = record->second;
                // Removal erases the record `direction` refers to, so the loop breaks at once. An
                // ended direction goes only once its buffer is empty.
                if (pump(direction) == Progress::Failed ||
                    (direction.endOfStream && direction.begin == direction.end)) {
                    _removeTransportPair(direction.firstFd, direction.secondFd);
                    break;
                }
            }
        }
    }
    TPLOGI("SocketForwardEngine: run() done");
}

bool SocketForwardEngine::hasDecryptedBytes(const TransportRecord& record) const {
    // SSL_pending counts bytes already decrypted inside the TLS object. They matter only while the
    // buffer has room; otherwise the zero timeout would spin.
    return record.firstTls != nullptr && !record.endOfStream && record.end < record.buffer.size() &&
           SSL_pending(record.firstTls) > 0;
}

// Each round reads once if the buffer has room and writes once if bytes are pending. A round that
// moves nothing ends the pass early. Failed from either side is returned at once.
SocketForwardEngine::Progress SocketForwardEngine::pump(TransportRecord& record) {
    bool moved = false;
    for (int round = 0; round < kRoundsPerPass; ++round) {
        bool step = false;
        if (!record.endOfStream) {
            // An empty window is reset to the start, so the whole buffer is free for the read.
            if (record.begin == record.end) {
                record.begin = record.end = 0;
            } else if (record.end == record.buffer.size() && record.begin > 0) {
                std::memmove(record.buffer.data(), record.buffer.data() + record.begin, record.end - record.begin);
                record.end -= record.begin;
                record.begin = 0;
            }
            if (record.end < record.buffer.size()) {
                Progress read = readInto(record);
                if (read == Progress::Failed) {
                    return read;
                }
                step = read == Progress::Moved;
            }
        }
        // Runs even after the end of stream, so bytes already read still drain to the other side.
        if (record.end > record.begin) {
            Progress written = writeFrom(record);
            if (written == Progress::Failed) {
                return written;
            }
            step = step || written == Progress::Moved;
        }
        if (!step) {
            break;
        }
        moved = true;
    }
    return moved ? Progress::Moved : Progress::Idle;
}

// Reads into the free tail after end. A blocked read records the poll event it needs; a zero-byte
// result marks the end of stream.
SocketForwardEngine::Progress SocketForwardEngine::readInto(TransportRecord& record) {
    uint8_t* at = record.buffer.data() + record.end;
    const size_t room = record.buffer.size() - record.end;
    long count = 0;
    if (record.firstTls != nullptr) {
        // Clears stale errors so that SSL_get_error and tlsErrorText see only this call's errors.
        ERR_clear_error();
        int n = SSL_read(record.firstTls, at, static_cast<int>(room));
        if (n <= 0) {
            int error = SSL_get_error(record.firstTls, n);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                record.readWaitsFor = error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
                return Progress::Idle;
            }
            // SSL_ERROR_ZERO_RETURN is an orderly close: n is 0 and it falls through to mark the
            // end of stream.
            if (error != SSL_ERROR_ZERO_RETURN) {
                TPLOGE("Caught exception running forward between sockets: from=%d, to=%d. exception: %s",
                       record.firstFd, record.secondFd, tlsErrorText().c_str());
                return Progress::Failed;
            }
        }
        count = n;
    } else {
        ssize_t n = ::recv(record.firstFd, at, room, 0);
        if (n < 0) {
            int error = errno;
            if (wouldBlock(error)) {
                record.readWaitsFor = POLLIN;
                return Progress::Idle;
            }
            TPLOGE("Caught exception running forward between sockets: from=%d, to=%d. exception: %s", record.firstFd,
                   record.secondFd, std::strerror(error));
            return Progress::Failed;
        }
        count = n;
    }
    TPLOGD("forward: from=%d, to=%d nb=%ld", record.firstFd, record.secondFd, count);
    record.readWaitsFor = 0;
    if (count <= 0) {
        record.endOfStream = true;
    } else {
        record.end += static_cast<size_t>(count);
    }
    return Progress::Moved;
}

// Sends the pending window to second. A partial send advances begin, and an emptied window resets
// to the start.
SocketForwardEngine::Progress SocketForwardEngine::writeFrom(TransportRecord& record) {
    const uint8_t* from = record.buffer.data() + record.begin;
    const size_t length = record.end - record.begin;
    long count = 0;
    if (record.secondTls != nullptr) {
        ERR_clear_error();
        int n = SSL_write(record.secondTls, from, static_cast<int>(length));
        if (n <= 0) {
            int error = SSL_get_error(record.secondTls, n);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                record.writeWaitsFor = error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
                return Progress::Idle;
            }
            TPLOGE("Write failed during forward for sockets: from=%d, to=%d: %s", record.firstFd, record.secondFd,
                   tlsErrorText().c_str());
            return Progress::Failed;
        }
        count = n;
    } else {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the TLS path relies on the
        // constructor having the signal ignored.
        ssize_t n = ::send(record.secondFd, from, length, MSG_NOSIGNAL);
        if (n < 0) {
            int error = errno;
            if (wouldBlock(error)) {
                record.writeWaitsFor = POLLOUT;
                return Progress::Idle;
            }
            TPLOGE("Write failed during forward for sockets: from=%d, to=%d: %s", record.firstFd, record.secondFd,
                   std::strerror(error));
            return Progress::Failed;
        }
        count = n;
    }
    record.writeWaitsFor = 0;
    record.begin += static_cast<size_t>(count);
    if (record.begin == record.end) {
        record.begin = record.end = 0;
    }
    return count > 0 ? Progress::Moved : Progress::Idle;
}

void SocketForwardEngine::addTransportPair(std::shared_ptr<TTransport> external, std::shared_ptr<TTransport> local,
                                           const std::string& label, const std::string& serviceId) {
    const bool externalOpen = external && external->isOpen();
    const bool localOpen = local && local->isOpen();
    const int externalFd = externalOpen ? descriptorOf(external) : -1;
    const int localFd = localOpen ? descriptorOf(local) : -1;
    if (externalFd < 0 || localFd < 0) {
        TPLOGW("External or local is not open. Ignoring addTransportPair. External: %p, isOpen:%d. Local: %p, "
               "isOpen: %d",
               static_cast<void*>(external.get()), externalFd >= 0 ? 1 : 0, static_cast<void*>(local.get()),
               localFd >= 0 ? 1 : 0);
        return;
    }
    TPLOGI("addTransportPair: ext-fd=%d, local-fd=%d, label=%s, ext transport=%p, local transport=%p ", externalFd,
           localFd, label.c_str(), static_cast<void*>(external.get()), static_cast<void*>(local.get()));

    auto tlsOf = [](const std::shared_ptr<TTransport>& transport) -> SSL* {
        auto tls = std::dynamic_pointer_cast<tidelink::service::TpSSLSocket>(transport);
        return tls ? tls->nativeHandle() : nullptr;
    };
    SSL* externalTls = tlsOf(external);
    SSL* localTls = tlsOf(local);
    for (SSL* tls : {externalTls, localTls}) {
        if (tls != nullptr) {
            // The buffer's unsent part can move between a blocked write and
            // its retry, and a part of it may go at a time.
            SSL_set_mode(tls, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);
            // A peer that closes its socket without the close notice has
            // ended its stream like any other.
            SSL_set_options(tls, SSL_OP_IGNORE_UNEXPECTED_EOF);
        }
    }
    setNonBlocking(externalFd);
    setNonBlocking(localFd);

    auto makeRecord = [](std::shared_ptr<TTransport> first, std::shared_ptr<TTransport> second, int firstFd,
                         int secondFd, SSL* firstTls, SSL* secondTls, std::string recordLabel, std::string sid) {
        TransportRecord record;
        record.first = std::move(first);
        record.second = std::move(second);
        record.firstFd = firstFd;
        record.secondFd = secondFd;
        record.firstTls = firstTls;
        record.secondTls = secondTls;
        record.label = std::move(recordLabel);
        record.serviceId = std::move(sid);
        record.buffer.resize(kBufferBytes);
        return record;
    };
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The external record carries the service id and the plain label. The local record gets
        // the label with _local appended and an empty service id.
        records_[externalFd] =
            makeRecord(external, local, externalFd, localFd, externalTls, localTls, label, serviceId);
        records_[localFd] = makeRecord(local, external, localFd, externalFd, localTls, externalTls, label + "_local", "");
    }
    wake();
}

void SocketForwardEngine::removeTransportPair(int fd1, int fd2) {
    TPLOGI("removeTransportPair: First: %d, Second: %d", fd1, fd2);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        _removeTransportPair(fd1, fd2);
    }
    wake();
}

// Callers hold mutex_. Either descriptor may locate the pair; fd1 is tried first.
void SocketForwardEngine::_removeTransportPair(int fd1, int fd2) {
    auto found = records_.find(fd1);
    if (found == records_.end()) {
        found = records_.find(fd2);
    }
    if (found == records_.end()) {
        TPLOGW("Cannot find transport record for transport pair. First: %d, Second: %d. Ignoring call to remove "
               "transport pair",
               fd1, fd2);
        return;
    }
    // Copied because cleanup() erases the record that owns the label.
    const std::string label = found->second.label;
    TPLOGD("Label to clean : %s", label.c_str());
    cleanup(found->first);
    // Every pair of one connection carries its label; they go together.
    std::vector<int> sameLabel;
    for (const auto& [fd, record] : records_) {
        // Matching is by exact label, and local records' labels end in _local, so each side
        // matches only same-side records of other pairs.
        if (record.label == label) {
            sameLabel.push_back(fd);
        }
    }
    for (int fd : sameLabel) {
        // An earlier cleanup may already have erased this record as the partner of another match.
        if (records_.count(fd) != 0) {
            cleanup(fd);
        }
    }
}

void SocketForwardEngine::cleanup(int fd) {
    TransportRecord& record = records_.at(fd);
    const int firstFd = record.firstFd;
    const int secondFd = record.secondFd;
    TPLOGI("cleanup transport pair: %d, %d", firstFd, secondFd);
    closeTransport(record.first, record.firstTls);
    closeTransport(record.second, record.secondTls);
    records_.erase(firstFd);
    records_.erase(secondFd);
}

void SocketForwardEngine::closeTransport(const std::shared_ptr<TTransport>& transport, SSL* tls) {
    if (!transport || !transport->isOpen()) {
        return;
    }
    // The close notice goes only over a finished handshake. Setting quiet shutdown afterwards
    // makes any later SSL_shutdown on this object return without sending.
    if (tls != nullptr && SSL_is_init_finished(tls)) {
        // One try at the close notice on the non-blocking socket; the
        // library's own close would wait for a peer that may never read.
        ERR_clear_error();
        SSL_shutdown(tls);
        SSL_set_quiet_shutdown(tls, 1);
    }
    try {
        transport->close();
    } catch (const std::exception& error) {
        TPLOGW("close failed: %s", error.what());
    }
}

std::vector<std::shared_ptr<SocketForwardEngine::TTransport>> SocketForwardEngine::getTransportsForService(
    const std::string& serviceId) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<TTransport>> transports;
    for (const auto& [fd, record] : records_) {
        if (record.serviceId == serviceId) {
            transports.push_back(record.first);
        }
    }
    return transports;
}

size_t SocketForwardEngine::recordCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.size();
}

} // namespace tidelink::base
