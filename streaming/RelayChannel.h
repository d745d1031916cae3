#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orbelle::streaming {

class ProxyConnection;

// The way from a relay to its TV connection, both on the socket thread:
// the relay hands over its reply and learns when the connection's write
// queue has room again; the connection reports completed writes and its
// close. Back-pressure counts the writes (and their bytes) queued on the
// connection and not yet completed; bytes the socket took at once count
// for nothing.
class RelayChannel {
public:
    explicit RelayChannel(std::weak_ptr<ProxyConnection> connection);

    // Relay side.
    void sendHead(std::string_view head, std::optional<std::string> rawContentType);
    void send(std::string_view bytes);
    void refuse(long status);
    // Close once everything queued is written (nothing written: no byte).
    void finish();
    // Reset once everything queued is written: the reply is broken off.
    void cut();
    bool closed() const { return closed_; }
    // A level of the queue: so many writes queued, or so many bytes handed
    // over and not yet written.
    struct Level {
        size_t writes;
        size_t bytes;
    };
    bool reached(Level level) const { return writeQueue() >= level.writes || unwrittenBytes_ >= level.bytes; }
    // Calls resume once, when the queue is down to the level in both
    // respects; not once the connection closed.
    void whenDrainedTo(Level level, std::function<void()> resume);

    // Connection side.
    void writesCompleted(size_t writes, size_t bytes);
    void connectionClosed();

    // Writes queued on the connection and not begun: those handed over less
    // the one in flight.
    size_t writeQueue() const { return outstanding_ > 0 ? outstanding_ - 1 : 0; }

private:
    std::shared_ptr<ProxyConnection> connection() const;
    void count(size_t queuedBytes);

    std::weak_ptr<ProxyConnection> connection_;
    size_t outstanding_ = 0;
    size_t unwrittenBytes_ = 0;
    bool closed_ = false;
    Level resumeLevel_{0, 0};
    std::function<void()> resume_;
};

} // namespace orbelle::streaming
