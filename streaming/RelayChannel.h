#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orbelle::streaming {

class ProxyConnection;

// The way from one download thread to its TV connection. The relay side
// posts to the socket thread and never touches the connection itself; the
// connection side reports completed writes and its close. Back-pressure
// counts the writes posted and not yet completed.
class RelayChannel {
public:
    using Poster = std::function<void(std::function<void()>)>;

    RelayChannel(Poster post, std::weak_ptr<ProxyConnection> connection);

    // Relay side, any thread.
    void sendHead(std::string head, std::optional<std::string> rawContentType);
    void send(std::string bytes);
    void refuse(long status);
    // Close once everything queued is written (nothing written: no byte).
    void finish();
    // Waits while writeQueue() >= limit, counting again at least every
    // recount; false once the connection closed.
    bool waitForRoom(size_t limit, std::chrono::milliseconds recount);
    bool closed() const;

    // Connection side, socket thread.
    void writeCompleted();
    void connectionClosed();

    // Writes queued on the connection and not begun: those posted less the
    // one in flight.
    size_t writeQueue() const;

private:
    void postToConnection(std::function<void(ProxyConnection&)> action, bool counted);

    Poster post_;
    std::weak_ptr<ProxyConnection> connection_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    size_t outstanding_ = 0;
    bool closed_ = false;
};

} // namespace orbelle::streaming
