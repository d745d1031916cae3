#pragma once

#include "app/shell/LocalServer.h"
#include "streaming/ProxyEnvironment.h"
#include "streaming/StreamProxy.h"

#include <memory>

namespace orbelle::app {

// Fills the delegate's proxy slot with the stream proxy. The proxy asks
// only for this machine's address, from its threads.
class StreamProxySlot final : public LocalServer, public streaming::ProxyEnvironment {
public:
    StreamProxySlot();
    ~StreamProxySlot() override;

    void load() override;
    void start() override;
    void stop() override;
    bool running() const override;
    std::uint16_t port() const override;

    // Where the video hand-off gets its proxy addresses; none before load().
    streaming::StreamProxy* proxy() { return proxy_.get(); }

    // What the proxy asks, from its own threads.
    std::string lanAddress() override;

private:
    std::unique_ptr<streaming::StreamProxy> proxy_;
};

} // namespace orbelle::app
