// The local-media screen's road to a TV, for the harness test:
//   local_media_node <pictures> <videos> <music> <file> <seconds>
// The real library over the three folders, the real preparer and web
// server over the application's folders ($XDG_*), the local cast and the
// controller with a view that prints what it is told, casting through the
// real cast session, which connects automatically to the first player the
// search finds (no splash picture is served). Once connected it casts <file> as the
// cast-file action does ("ready" on standard output first), then runs
// until killed or <seconds> passed. Alerts are printed and answered with
// their first button. Exits 1 when no player was connected in time.

#include "app/network/LanAddress.h"
#include "app/base/AppPaths.h"
#include "app/base/AppSettings.h"
#include "app/base/GlibMainQueue.h"
#include "app/cast/CastSession.h"
#include "app/localmedia/LocalCast.h"
#include "app/localmedia/PixbufImageConverter.h"
#include "app/cast/PlayerClient.h"
#include "localmedia/MediaLibrary.h"
#include "localmedia/MediaPreparer.h"
#include "localmedia/MediaProbe.h"
#include "streaming/LocalWebServer.h"
#include "tideplay/client/RemoteMediaPlayer.h"
#include "ui/base/AlertPresenter.h"
#include "ui/localmedia/LocalMediaController.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

void printEvent(const nlohmann::json& event) {
    std::printf("%s\n", event.dump().c_str());
    std::fflush(stdout);
}

class PrintingView final : public orbelle::ui::LocalMediaView {
public:
    void setTitle(const std::string& title) override { printEvent({{"event", "title"}, {"title", title}}); }
    void reloadAll() override {}
    void reloadCell(std::size_t) override {}
    void setProgress(double fraction) override {
        if (fraction == 0 || fraction - shown_ >= 0.25 || fraction >= 1) {
            shown_ = fraction;
            printEvent({{"event", "progress"}, {"fraction", fraction}});
        }
    }
    void setBusy(bool) override {}
    void setCellSize(int) override {}
    void setEmptyFolder(const std::optional<orbelle::ui::EmptyFolder>& empty) override {
        if (empty)
            printEvent({{"event", "empty"}, {"title", empty->title}, {"folder", empty->folder}});
    }
    void showItemSheet(const std::vector<std::string>& buttons) override {
        printEvent({{"event", "sheet"}, {"buttons", buttons}});
    }
    void showPicker() override {}
    void playLocal(const std::string&) override {}

private:
    double shown_ = 0;
};

// Prints each alert and presses its first button on the next turn.
class AnsweringAlerts final : public orbelle::ui::AlertPresenter {
public:
    explicit AnsweringAlerts(tidelink::base::MainQueue& queue) : queue_(queue) {}
    void present(orbelle::ui::Alert alert, AnswerHandler onAnswer) override {
        printEvent({{"event", "alert"}, {"title", alert.title}, {"message", alert.message}});
        queue_.post([onAnswer, tag = alert.tag] {
            if (onAnswer)
                onAnswer({tag, 0, {}});
        });
    }
    bool answerTop(int) override { return false; }
    size_t count() const override { return 0; }
    bool withdraw(int) override { return false; }

private:
    tidelink::base::MainQueue& queue_;
};

// The cast session's world: the search to close and resume, no splash.
class NodeEnvironment final : public orbelle::app::CastSession::Environment {
public:
    explicit NodeEnvironment(orbelle::app::PlayerClient& players) : players_(players) {}
    std::string wifiAddress() override { return orbelle::app::LanAddress().current(); }
    bool serversRunning() override { return true; }
    void closeSearch() override { players_.close(); }
    void resumeSearch() override { players_.resume(); }
    std::string splashAddress(const std::string&) override { return {}; }
    void openBrowser() override {}
    void castingTo(const std::vector<std::string>&) override {}
    std::uint64_t sentToTvCastTo() override { return 0; }
    bool sendingToTvCastTo(const std::string&) override { return false; }
    std::uint16_t webServerPort() override { return 0; }

private:
    orbelle::app::PlayerClient& players_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 6)
        return 2;
    const std::string file = argv[4];
    const int seconds = std::atoi(argv[5]);
    orbelle::app::AppPaths paths = orbelle::app::AppPaths::fromEnvironment();
    if (!paths.create())
        return 2;
    orbelle::app::GlibMainQueue queue;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);

    auto* players = new orbelle::app::PlayerClient(); // never destroyed, like the application's
    orbelle::app::AppSettings settings(paths);
    settings.setBool(orbelle::app::setting::kAutoconnect, true);
    NodeEnvironment environment(*players);
    orbelle::app::CastSession session(queue, settings, environment,
                                      orbelle::app::CastSession::Splash{"", paths.tmp()});
    players->addListener(session.discoveryListener());
    players->search();

    orbelle::streaming::LocalWebServer server({paths.tmp()});
    if (!server.start())
        return 3;
    orbelle::app::PixbufImageConverter images;
    const orbelle::localmedia::LocalMediaLimits limits;
    orbelle::localmedia::MediaLibrary library({argv[1], argv[2], argv[3]}, limits);
    orbelle::localmedia::MediaPreparer preparer(paths.documents(), images, queue, limits);
    AnsweringAlerts alerts(queue);
    PrintingView view;
    const auto runInBackground = [](std::function<void()> job) { std::thread(std::move(job)).detach(); };
    orbelle::app::LocalCast::Services castServices{queue, settings, library, preparer};
    castServices.urlFor = [&server](const std::string& servedPath) {
        return server.urlFor(orbelle::app::LanAddress().current(), servedPath);
    };
    castServices.runInBackground = runInBackground;
    castServices.lookInBackground = runInBackground;
    castServices.probe = [limits](const std::string& path) {
        return orbelle::localmedia::MediaProbe::probe(path, limits);
    };
    castServices.serveHandedFile = [&server](int fd, const std::string& name) {
        return server.serveHandedFile(fd, name);
    };
    castServices.stopServingHandedFile = [&server](const std::string& servedPath) {
        server.stopServingHandedFile(servedPath);
    };
    castServices.limits = limits;
    orbelle::app::LocalCast localCast(std::move(castServices));
    localCast.setCastPort(&session);
    orbelle::ui::LocalMediaController::Services services{queue, alerts, settings, library, preparer, localCast};
    services.runInBackground = runInBackground;
    auto controller = orbelle::ui::LocalMediaController::create(std::move(services), view);

    // Once the session is connected: "ready", then the file is cast.
    bool ready = false;
    session.setEventHandler([&](const orbelle::app::CastEvent&) {
        const auto& state = session.state();
        if (ready || !state.isConnected || !state.selectedPlayer)
            return;
        ready = true;
        printEvent({{"event", "ready"}, {"player", state.selectedPlayer->uniqueIdentifier()}, {"port", server.port()}});
        queue.post([&] {
            controller->viewWillAppear();
            controller->castFile(file);
        });
    });
    g_timeout_add_seconds(
        static_cast<guint>(seconds), [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    std::fflush(stdout);
    std::_Exit(ready ? 0 : 1);
}
