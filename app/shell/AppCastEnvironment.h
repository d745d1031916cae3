#pragma once

// The cast session's view of the running application: the machine's Wi-Fi
// address, the servers, the player search, the web server's addresses and
// the TV it serves first, the browser screen and the navigator. Main thread
// only.

#include "app/cast/CastSession.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orbelle::streaming {
class LocalWebServer;
class StreamProxy;
} // namespace orbelle::streaming

namespace orbelle::app {

class LanAddress;
class PlayerClient;
struct ScreenSlots;

class AppCastEnvironment final : public CastSession::Environment {
public:
    // What it reads and drives; each outlives the environment.
    struct Parts {
        const LanAddress& lanAddress;
        // Both told which TV is cast to; the web server serves it first.
        streaming::StreamProxy& proxy;
        streaming::LocalWebServer& webServer;
        PlayerClient& playerClient;
        const ScreenSlots& screens;
        // The start page of a kind (2: the browser page).
        std::function<std::string(int type)> homepage;
    };

    explicit AppCastEnvironment(Parts parts);

    std::string wifiAddress() override;
    bool serversRunning() override;
    void closeSearch() override;
    void resumeSearch() override;
    std::string splashAddress(const std::string& wifiAddress) override;
    void openBrowser() override;
    void castingTo(const std::vector<std::string>& tvAddresses) override;
    std::uint64_t sentToTvCastTo() override;
    bool sendingToTvCastTo(const std::string& servedPath) override;
    std::uint16_t webServerPort() override;

private:
    Parts parts_;
};

} // namespace orbelle::app
