#pragma once

#include "streaming/ProxyEnvironment.h"

namespace orbelle::streaming {
class LocalWebServer;
}

namespace orbelle::app {

class LanAddress;

// What the stream proxy asks of the machine, from its own threads: the
// address it hands out to the TV, read from the application's one source,
// and the one service on this machine it may relay: the program's own web
// server on that address (a captured playlist or a file of the user's
// retried through the proxy), which serves only what it hands the TV.
class MachineLanAddress final : public streaming::ProxyEnvironment {
public:
    // `source` and `webServer` outlive the proxy.
    MachineLanAddress(const LanAddress& source, const streaming::LocalWebServer& webServer)
        : source_(source), webServer_(webServer) {}

    std::string lanAddress() override;
    std::vector<streaming::AddressPolicy::Exception> servicesInside() override;

private:
    const LanAddress& source_;
    const streaming::LocalWebServer& webServer_;
};

} // namespace orbelle::app
