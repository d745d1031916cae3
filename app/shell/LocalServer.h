#pragma once

#include <cstdint>

namespace orbelle::app {

// A server slot of the application delegate: the stream proxy and the
// local web server. Main thread only.
class LocalServer {
public:
    virtual ~LocalServer() = default;
    // Prepares the server; once, before the first start.
    virtual void load() = 0;
    virtual void start() = 0;
    // Returns within a bounded time even while a peer stays connected.
    virtual void stop() = 0;
    virtual bool running() const = 0;
    // 0 while not running.
    virtual std::uint16_t port() const = 0;
};

} // namespace orbelle::app
