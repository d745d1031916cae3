#pragma once

#include "app/shell/LocalServer.h"
#include "streaming/LocalWebServer.h"

#include <memory>

namespace orbelle::app {

class AppPaths;

// Fills the delegate's web-server slot with the local web server over the
// application's documents and temporary folders.
class WebServerSlot final : public LocalServer {
public:
    explicit WebServerSlot(const AppPaths& paths);
    ~WebServerSlot() override;

    void load() override;
    void start() override;
    void stop() override;
    bool running() const override;
    std::uint16_t port() const override;

    // Where page scripts, the hand-off and local media build their addresses
    // (`urlFor`); none before load().
    streaming::LocalWebServer* server() { return server_.get(); }

private:
    streaming::ServedFolders folders_;
    std::unique_ptr<streaming::LocalWebServer> server_;
};

} // namespace orbelle::app
