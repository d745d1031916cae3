// The cast session against a simulated TV, for the harness test:
//   cast_session_probe <seconds> <splash picture>
// Turns automatic connect on, searches with the real player search and
// serves the splash from the real local web server. Prints "connected
// <uuid>" once the TV was connected and handed the splash, then runs the
// device check and keeps serving until the time is up or the test ends it,
// printing "search closed" and "search resumed" as it resets the search and
// "rejoining <uuid>" as discovery brings the TV back. Exits 0 when the TV
// was connected, else 1. The log goes to standard error.

#include "app/base/AppPaths.h"
#include "app/base/AppSettings.h"
#include "app/cast/CastSession.h"
#include "app/base/GlibMainQueue.h"
#include "app/network/LanAddress.h"
#include "app/cast/PlayerClient.h"
#include "streaming/LocalWebServer.h"

#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class ProbeEnvironment final : public orbelle::app::CastSession::Environment {
public:
    ProbeEnvironment(orbelle::streaming::LocalWebServer& web, orbelle::app::PlayerClient& client)
        : web_(web), client_(client) {}
    std::string wifiAddress() override { return orbelle::app::LanAddress().current(); }
    bool serversRunning() override { return web_.running(); }
    void closeSearch() override {
        client_.close();
        say("search closed");
    }
    void resumeSearch() override {
        client_.resume();
        say("search resumed");
    }
    std::string splashAddress(const std::string& address) override {
        return web_.urlFor(address, "/tmp/splash.jpg").value_or("");
    }
    void openBrowser() override {}
    void castingTo(const std::vector<std::string>&) override {}
    std::uint64_t sentToTvCastTo() override { return 0; }
    bool sendingToTvCastTo(const std::string&) override { return false; }
    std::uint16_t webServerPort() override { return web_.port(); }

private:
    orbelle::streaming::LocalWebServer& web_;
    orbelle::app::PlayerClient& client_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[1]));
    const auto paths = orbelle::app::AppPaths::fromEnvironment();
    if (!paths.create())
        return 2;
    orbelle::app::GlibMainQueue queue;
    orbelle::app::AppSettings settings(paths);
    settings.setBool(orbelle::app::setting::kAutoconnect, true);
    orbelle::streaming::LocalWebServer web(orbelle::streaming::ServedFolders{paths.tmp()});
    web.start();
    auto* client = new orbelle::app::PlayerClient(); // never destroyed, like the application's
    ProbeEnvironment environment(web, *client);
    orbelle::app::CastSession session(queue, settings, environment,
                                      orbelle::app::CastSession::Splash{argv[2], paths.tmp()});
    session.setEventHandler([&](const orbelle::app::CastEvent& event) {
        if (event.kind == orbelle::app::CastEvent::Kind::Rejoining)
            say("rejoining " + settings.text(orbelle::app::setting::kLastPlayerId));
    });
    session.start();
    client->addListener(session.discoveryListener());
    client->search();

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    bool connected = false;
    queue.postEvery(std::chrono::milliseconds(50), [&] {
        const auto& state = session.state();
        if (!connected && state.isConnected && state.isSplashLoaded && !state.isSplashLoading) {
            say("connected " + settings.text(orbelle::app::setting::kLastPlayerId));
            connected = true;
        }
        if (std::chrono::steady_clock::now() > deadline)
            g_main_loop_quit(loop);
    });
    g_main_loop_run(loop);
    client->close();
    std::_Exit(connected ? 0 : 1);
}
