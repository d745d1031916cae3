#pragma once

// The cast session's view of the running application: the delegate's
// Wi-Fi address, servers and player search, the web server's addresses and
// the navigator. Main thread only.

#include "app/cast/CastSession.h"

namespace orbelle::streaming {
class LocalWebServer;
}

namespace orbelle::app {

class AppDelegate;

class DelegateCastEnvironment final : public CastSession::Environment {
public:
    // webServer: the delegate's web server.
    DelegateCastEnvironment(AppDelegate& delegate, const streaming::LocalWebServer* webServer);

    std::string wifiAddress() override;
    bool serversRunning() override;
    void closeSearch() override;
    void resumeSearch() override;
    std::string splashAddress(const std::string& wifiAddress) override;
    void openBrowser() override;

private:
    AppDelegate& delegate_;
    const streaming::LocalWebServer* webServer_;
};

} // namespace orbelle::app
