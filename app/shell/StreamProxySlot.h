#pragma once

#include "app/shell/LocalServer.h"
#include "streaming/ProxyEnvironment.h"
#include "streaming/StreamProxy.h"

#include <memory>

namespace orbelle::app {

class AppDelegate;

// Fills the delegate's proxy slot with the stream proxy, answering what the
// proxy asks from the delegate's own state. The proxy calls the environment
// from its threads: everything it reads here is thread-safe.
class StreamProxySlot final : public LocalServer, public streaming::ProxyEnvironment {
public:
    explicit StreamProxySlot(const AppDelegate& delegate);
    ~StreamProxySlot() override;

    void load() override;
    void start() override;
    void stop() override;
    bool running() const override;
    std::uint16_t port() const override;

    // Where the video hand-off gets its proxy addresses; none before load().
    streaming::StreamProxy* proxy() { return proxy_.get(); }

    // What the proxy asks, from its own threads.
    std::string userAgent() override;
    std::string refererUrl() override;
    std::string lanAddress() override;

private:
    const AppDelegate& delegate_;
    std::unique_ptr<streaming::StreamProxy> proxy_;
};

} // namespace orbelle::app
