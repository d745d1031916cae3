#pragma once

#include "streaming/HeadDeadline.h"
#include "streaming/ReceivedHead.h"
#include "streaming/WebServerLimits.h"

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orbelle::streaming {

// One accepted connection of the local web server, as the worker that
// serves it reads and writes it. Each request head is read whole under one
// deadline (HeadDeadline) before the HTTP library parses any of it, and
// its Range lines are taken out (ReceivedHead); answers are written in
// full, and the peer may keep the writes waiting at most the write time-out
// in all for each chunkBytes it takes. The socket stays the caller's.
class WebConnection {
public:
    struct Endpoint {
        std::string address;
        int port = 0;
    };
    // The numeric address and port of a socket's peer, or of its own end.
    static std::optional<Endpoint> peerOf(int fd);
    static std::optional<Endpoint> localOf(int fd);

    WebConnection(int fd, const WebServerLimits& limits);
    WebConnection(const WebConnection&) = delete;
    WebConnection& operator=(const WebConnection&) = delete;

    struct Head {
        // The values of its Range lines.
        std::vector<std::string> ranges;
        // Longer than maxHeadBytes: the parser gets its first part, then
        // the end of the stream, and the connection ends after the answer.
        bool cutShort = false;
    };
    // Waits for the next request head, the connection's first or one after
    // an answer. None when the peer closes, its deadline passes or the
    // socket fails.
    std::optional<Head> nextHead();

    // For the HTTP parser: the head, then what follows it on the socket
    // until the head's deadline (nothing after a head cut short).
    ssize_t read(char* into, size_t size);
    bool readable();
    // All of it, or -1 when the peer has spent its wait (see above) or the
    // socket fails.
    ssize_t write(const char* data, size_t size);
    bool writable();
    int fd() const { return fd_; }

private:
    // Reads what the socket has into received_ once it is readable before
    // the deadline; false when nothing came.
    bool receive(const HeadDeadline& deadline);
    // Waits for room on the socket within what is left of the peer's wait;
    // false when none came.
    bool waitWritable();
    // The peer took `count` bytes: each chunkBytes of them renew its wait.
    void taken(size_t count);

    const int fd_;
    const WebServerLimits limits_;
    // Bytes read off the socket; the parser has taken those before consumed_.
    std::string received_;
    size_t consumed_ = 0;
    bool endAfterReceived_ = false;
    size_t heads_ = 0;
    std::optional<HeadDeadline> deadline_;
    // Where the next head ends, as far as it has come.
    ReceivedHead scan_;
    // How long writes waited for the peer, and what it took, since its wait
    // was last renewed.
    HeadDeadline::Clock::duration waited_{};
    size_t takenSinceRenewed_ = 0;
};

} // namespace orbelle::streaming
