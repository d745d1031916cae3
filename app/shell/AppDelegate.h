#pragma once

// The application's single delegate: brings the application up in its fixed
// order, owns the settings, the player search and the background policy,
// starts and stops the stream proxy and the web server it is given, turns opened URLs and files into work for the screens
// and offers the operations every screen shares. Made on the main thread
// before the application runs and never destroyed (the process leaves
// through shutdown() and _Exit). Main thread only, except where noted.

#include "app/base/AppPaths.h"
#include "app/shell/Lifecycle.h"
#include "app/base/NotificationCenter.h"
#include "sdk/cpp/base/MainQueue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tideplay {
class TidePlay;
}

namespace orbelle::adblock {
class AdBlocker;
}

namespace orbelle::streaming {
class LocalWebServer;
class StreamProxy;
} // namespace orbelle::streaming

namespace orbelle::app {

class Analytics;
class AppSettings;
class CrashReports;
class BrowserScreen;
class FeedbackHook;
class CheckNetworkPolicy;
class IdleInhibitor;
class Navigator;
class NetworkConditions;
class PlayerClient;
class SilentPlayer;
class UrlOpener;

class AppDelegate final : private Lifecycle::Host {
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

    struct Options {
        std::string version = "0.0.0";
        // Absolute path of the running program (crash reports).
        std::string executablePath;
        // Test seam: the stack the player search uses; none: the process-wide one.
        std::shared_ptr<tideplay::TidePlay> tidePlay;
        Lifecycle::Limits lifecycleLimits;
        // How long the opening of a URL or file waits before it moves the screens.
        std::chrono::milliseconds openDelay{1000};
    };

    // The servers the launch starts and the shutdown stops, and the ad-block
    // list holder whose update the shutdown cancels; they outlive the
    // delegate.
    struct Servers {
        streaming::StreamProxy& proxy;
        streaming::LocalWebServer& webServer;
        adblock::AdBlocker& adBlocker;
    };

    // Paths from the environment; the settings store is handed to the stack
    // here, before the stack's first call.
    AppDelegate(tidelink::base::MainQueue& mainQueue, AppPaths paths, Options options, Servers servers);
    ~AppDelegate();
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
    // both servers, releases the idle inhibitor. The caller then quits the
    // application and leaves with std::_Exit.
    void shutdown();

    Lifecycle& lifecycle() { return *lifecycle_; }
    NotificationCenter& notifications() { return notifications_; }
    AppSettings& settings() { return *settings_; }
    const AppPaths& paths() const { return paths_; }
    PlayerClient& playerClient() { return *playerClient_; }
    tidelink::base::MainQueue& mainQueue() { return mainQueue_; }
    NetworkConditions& networkConditions() { return *networkConditions_; }
    // The local-network probe and the path questions.
    CheckNetworkPolicy& checkNetworkPolicy() { return *checkNetworkPolicy_; }
    Analytics& analytics() { return *analytics_; }
    SilentPlayer& silentPlayer() { return *silentPlayer_; }
    const std::string& version() const { return options_.version; }

    // Set by the composition root before launch.
    void setAdblockerLoader(std::function<void()> load);
    // Writes the first bookmark file in the first-run block.
    void setFirstBookmarksWriter(std::function<void()> write);
    // The browser registers its screen (nullptr when it goes).
    void setBrowserScreen(BrowserScreen* screen) { browserScreen_ = screen; }
    // The side menu registers the support mail (nullptr when it goes).
    void setFeedbackHook(FeedbackHook* hook) { feedbackHook_ = hook; }

    // Shared operations.
    BrowserScreen* browserViewController() const { return browserScreen_; }
    // None before step 13.
    Navigator* navigator() const { return navigator_; }
    // None until the side menu is made.
    FeedbackHook* feedbackHook() const { return feedbackHook_; }
    std::string userAgent() const;
    std::string defaultHomepage(int type) const;
    bool isEEA() const;
    std::string deviceName() const;

    streaming::StreamProxy& proxy() { return proxy_; }
    streaming::LocalWebServer& webServer() { return webServer_; }
    void startProxy();
    void stopProxy();
    void startWebserver();
    void stopWebserver();
    std::uint16_t proxyPort() const;
    std::uint16_t webserverPort() const;
    bool proxyRunning() const;
    bool httpServerRunning() const;
    void stopBackgroundTask() { lifecycle_->stopBackgroundTask(); }

private:
    // Lifecycle::Host
    BrowserScreen* browserScreen() override { return browserScreen_; }
    void closePlayerSearch() override;
    void startServers() override;
    void stopServers() override;
    void playSilentPlayer() override;
    void pauseSilentPlayer() override;

    void removeTemporaryFolder();

    tidelink::base::MainQueue& mainQueue_;
    AppPaths paths_;
    Options options_;
    NotificationCenter notifications_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<PlayerClient> playerClient_;
    std::unique_ptr<NetworkConditions> networkConditions_;
    std::unique_ptr<CheckNetworkPolicy> checkNetworkPolicy_;
    std::unique_ptr<Analytics> analytics_;
    std::unique_ptr<SilentPlayer> silentPlayer_;
    streaming::StreamProxy& proxy_;
    streaming::LocalWebServer& webServer_;
    adblock::AdBlocker& adBlocker_;
    std::function<void()> adblockerLoader_;
    std::function<void()> firstBookmarksWriter_;
    std::unique_ptr<UrlOpener> urlOpener_;
    std::unique_ptr<CrashReports> crashReports_;
    std::unique_ptr<Lifecycle> lifecycle_;
    BrowserScreen* browserScreen_ = nullptr;
    Navigator* navigator_ = nullptr;
    FeedbackHook* feedbackHook_ = nullptr;
    IdleInhibitor* idleInhibitor_ = nullptr;
};

} // namespace orbelle::app
