#pragma once

#include "streaming/ProxyEnvironment.h"

namespace orbelle::streaming {
class LocalWebServer;
}

namespace orbelle::app {

class KnownTvAddresses;
class LanAddress;

// What the stream proxy asks of the machine, from its own threads: the
// address it hands out to the TV, read from the application's one source;
// the one service on this machine it may relay: the program's own web
// server on that address (a captured playlist or a file of the user's
// retried through the proxy), which serves only what it hands the TV; and
// the TVs the player search found, which it never reaches. The master
// playlist reader judges variants by the same policy.
class MachineLanAddress final : public streaming::ProxyEnvironment {
public:
    // `source`, `webServer` and `tvs` outlive the proxy.
    MachineLanAddress(const LanAddress& source, const streaming::LocalWebServer& webServer,
                      const KnownTvAddresses& tvs)
        : source_(source), webServer_(webServer), tvs_(tvs) {}

    std::string lanAddress() override;
    std::vector<streaming::AddressPolicy::Exception> servicesInside() override;
    std::vector<std::string> tvAddresses() override;

    // As it stands: every interface's address of this machine and the TVs'
    // inside, the services inside excepted.
    streaming::AddressPolicy addressPolicy();

private:
    const LanAddress& source_;
    const streaming::LocalWebServer& webServer_;
    const KnownTvAddresses& tvs_;
};

} // namespace orbelle::app
