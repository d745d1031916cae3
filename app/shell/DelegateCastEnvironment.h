#pragma once

// The cast session's view of the running application: the machine's
// Wi-Fi address, the delegate's servers and player search, the web server's addresses and
// the navigator. Main thread only.

#include "app/cast/CastSession.h"

namespace orbelle::streaming {
class LocalWebServer;
}

namespace orbelle::app {

class AppDelegate;
class LanAddress;

class DelegateCastEnvironment final : public CastSession::Environment {
public:
    // webServer: the delegate's web server; lanAddress: the application's
    // one source of the machine's address. Both outlive the environment.
    DelegateCastEnvironment(AppDelegate& delegate, const streaming::LocalWebServer* webServer,
                            const LanAddress& lanAddress);

    std::string wifiAddress() override;
    bool serversRunning() override;
    void closeSearch() override;
    void resumeSearch() override;
    std::string splashAddress(const std::string& wifiAddress) override;
    void openBrowser() override;

private:
    AppDelegate& delegate_;
    const streaming::LocalWebServer* webServer_;
    const LanAddress& lanAddress_;
};

} // namespace orbelle::app
