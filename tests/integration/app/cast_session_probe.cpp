// The cast session against a simulated TV, for the harness test:
//   cast_session_probe <seconds> <splash picture>
// Turns automatic connect on, searches with the real player search and
// serves the splash from the real local web server. Prints "connected
// <uuid>" once the TV was connected and handed the splash, then exits 0;
// exits 1 when that did not happen in time. The log goes to standard error.

#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "app/CastSession.h"
#include "app/GlibMainQueue.h"
#include "app/NetInfo.h"
#include "app/PlayerClient.h"
#include "app/WebServerSlot.h"

#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class ProbeEnvironment final : public orbelle::app::CastSession::Environment {
public:
    explicit ProbeEnvironment(orbelle::app::WebServerSlot& web) : web_(web) {}
    std::string wifiAddress() override { return orbelle::app::NetInfo::getIPAddress(); }
    bool serversRunning() override { return web_.running(); }
    void closeSearch() override {}
    void resumeSearch() override {}
    std::string splashAddress(const std::string& address) override {
        return web_.server()->urlFor(address, "/tmp/splash.jpg").value_or("");
    }
    void openBrowser() override {}

private:
    orbelle::app::WebServerSlot& web_;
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
    orbelle::app::WebServerSlot web(paths);
    web.load();
    web.start();
    ProbeEnvironment environment(web);
    orbelle::app::CastSession session(queue, settings, environment,
                                      orbelle::app::CastSession::Splash{argv[2], paths.tmp()});
    session.start();
    auto* client = new orbelle::app::PlayerClient(); // never destroyed, like the application's
    client->addListener(session.discoveryListener());
    client->search();

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    bool done = false;
    queue.postEvery(std::chrono::milliseconds(50), [&] {
        const auto& state = session.state();
        if (state.isConnected && state.isSplashLoaded && !state.isSplashLoading) {
            std::printf("connected %s\n", settings.text(orbelle::app::setting::kLastPlayerId).c_str());
            done = true;
        }
        if (done || std::chrono::steady_clock::now() > deadline)
            g_main_loop_quit(loop);
    });
    g_main_loop_run(loop);
    std::fflush(stdout);
    client->close();
    std::_Exit(done ? 0 : 1);
}
