#pragma once

// The application's launch order, the opening of handed-over addresses and
// files, and the one shutdown, over the services the composition root made
// and gives it: it owns none of them. Made on the main thread before the
// application runs. Main thread only.

#include "sdk/cpp/base/MainQueue.h"

#include <functional>
#include <string>

namespace orbelle::adblock {
class AdBlocker;
}

namespace orbelle::streaming {
class LocalWebServer;
class StreamProxy;
} // namespace orbelle::streaming

namespace orbelle::app {

class Analytics;
class AppPaths;
class AppSettings;
class CrashReports;
class IdleInhibitor;
class Lifecycle;
class Navigator;
class PlayerClient;
class SilentPlayer;
struct ScreenSlots;
class UrlOpener;

class AppDelegate final {
public:
    // What the launch needs from the window side.
    class Shell {
    public:
        // Step 1: create the application window (not shown yet).
        virtual void createWindow() = 0;
        // Step 8: style sheet and colours.
        virtual void setupTheme() = 0;
        // Step 13: build the side-menu container in the window, present the
        // window and answer the container. Called once.
        virtual Navigator& openMainWindow() = 0;
        // Steps 4 and the shutdown path; lives as long as the delegate.
        virtual IdleInhibitor& idleInhibitor() = 0;

    protected:
        ~Shell() = default;
    };

    // What the launch, the opening and the shutdown act on; each outlives
    // the delegate.
    struct Services {
        const AppPaths& paths;
        AppSettings& settings;
        PlayerClient& playerClient;
        Analytics& analytics;
        SilentPlayer& silentPlayer;
        UrlOpener& urlOpener;
        CrashReports& crashReports;
        Lifecycle& lifecycle;
        // Step 13 fills its navigator.
        ScreenSlots& screens;
        // The servers the launch starts and the shutdown stops, and the
        // ad-block list holder whose update the shutdown cancels.
        streaming::StreamProxy& proxy;
        streaming::LocalWebServer& webServer;
        adblock::AdBlocker& adBlocker;
        // Step 3 writes the first bookmark file with it; step 7 loads the
        // ad-block lists with it (none: logged and skipped).
        std::function<void()> writeFirstBookmarks;
        std::function<void()> loadAdblocker;
        // Removes the playlists pages built (they name what was watched):
        // step 12 and the shutdown call it, so none outlives a run.
        std::function<void()> removePageCaptures = {};
    };

    explicit AppDelegate(Services services);
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The 13 launch steps in order, each logged
    //   launch step <N> <name> <milliseconds>
    // Returns true.
    bool launch(Shell& shell);

    // A URI handed over by another program or a second `orbelle` (as typed).
    // False for a foreign scheme.
    bool openUri(const std::string& uri);
    // A file handed over: regular files only (else refused, logged and
    // said), opened as its own file URI (nothing is copied).
    bool openFile(const std::string& path);

    // The one way out: closes the player search (at most 3 seconds), stops
    // both servers, removes the pages' playlists, cancels an ad-block list
    // update, releases the idle inhibitor. The caller then quits the
    // application and leaves with std::_Exit.
    void shutdown();

    // Both servers, each logged; the background policy's too.
    void startServers();
    void stopServers();

private:
    void startProxy();
    void stopProxy();
    void startWebserver();
    void stopWebserver();
    void removeTemporaryFolder();

    Services services_;
    IdleInhibitor* idleInhibitor_ = nullptr;
};

} // namespace orbelle::app
