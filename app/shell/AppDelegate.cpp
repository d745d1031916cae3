/*
 * Runs the thirteen launch steps in a fixed order, timing and logging each one, then reports the
 * application active. Later it forwards handed-over URIs and files to the URL opener and performs
 * the single shutdown. It acts only on the services it was given, and it keeps just one pointer of
 * its own, the shell's idle inhibitor, which step 4 sets and shutdown uses.
 */
#include "app/shell/AppDelegate.h"

#include "sdk/cpp/base/MainThreadCheck.h"

#include "AdBlocker/AdBlocker.h"

#include "app/base/Analytics.h"
#include "app/base/AppPaths.h"
#include "app/base/AppSettings.h"
#include "app/base/ScreenSlots.h"
#include "app/shell/CrashReports.h"
#include "app/shell/Lifecycle.h"
#include "app/shell/FirstRunDefaults.h"
#include "app/base/IdleInhibitor.h"
#include "app/cast/PlayerClient.h"
#include "app/base/SilentPlayer.h"
#include "app/shell/UrlOpener.h"
#include "app/shell/UserAgent.h"
#include "streaming/LocalWebServer.h"
#include "streaming/StreamProxy.h"
#include "app/base/AppLog.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace orbelle::app {

namespace {
constexpr char kLogTag[] = "app";

// Formats with to_chars and digit arithmetic. For example, 1234567 microseconds gives "1234.567"
// and 5 microseconds gives "0.005".
std::string millisecondsText(std::chrono::steady_clock::duration elapsed) {
    // Three decimals, never the user's locale.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, micros / 1000);
    (void)error;
    std::string text(buffer, end);
    const auto fraction = micros % 1000;
    text += '.';
    text += static_cast<char>('0' + fraction / 100);
    text += static_cast<char>('0' + fraction / 10 % 10);
    text += static_cast<char>('0' + fraction % 10);
    return text;
}

} // namespace

AppDelegate::AppDelegate(Services services) : services_(std::move(services)) {}

bool AppDelegate::launch(Shell& shell) {
    TIDELINK_MAIN_THREAD_ONLY();
    AppSettings& settings = services_.settings;
    // Times one step with the steady clock, so changes to the wall clock cannot skew the logged
    // duration.
    auto step = [](int number, const char* name, auto&& body) {
        const auto start = std::chrono::steady_clock::now();
        body();
        APPLOGI("launch step %d %s %s", number, name,
               millisecondsText(std::chrono::steady_clock::now() - start).c_str());
    };
    step(1, "createWindow", [&] { shell.createWindow(); });
    step(2, "setBrowserDefaults", [&] { settings.registerDefaults({{setting::kUserAgent, UserAgent::current()}}); });
    step(3, "setUserDefaults", [&] { FirstRunDefaults::apply(settings, services_.writeFirstBookmarks); });
    // The inhibitor pointer is stored here because shutdown must release it. If launch never got
    // this far, it stays null and shutdown skips it.
    step(4, "setAutolock", [&] {
        idleInhibitor_ = &shell.idleInhibitor();
        // With autolock on, the system may lock the screen; with it off, the inhibitor keeps it
        // awake.
        if (settings.boolValue(setting::kAutolock))
            idleInhibitor_->uninhibit();
        else
            idleInhibitor_->inhibit();
    });
    // A server that fails to start is only logged; the launch goes on with the remaining steps.
    step(5, "loadProxy", [&] { startProxy(); });
    step(6, "loadWebserver", [&] { startWebserver(); });
    step(7, "loadAdblocker", [&] {
        if (services_.loadAdblocker)
            services_.loadAdblocker();
        else
            APPLOGI("adblocker not built load");
    });
    step(8, "setupTheme", [&] { shell.setupTheme(); });
    step(9, "setupAnalytics", [&] {
        services_.analytics.configure();
        // Collection follows the stored setting from the start of each launch.
        services_.analytics.setCollectionEnabled(settings.boolValue(setting::kGai));
    });
    step(10, "setupAudioBackgrounding", [&] { services_.silentPlayer.prepare(); });
    step(11, "loadCrashReporter", [&] { services_.crashReports.load(); });
    step(12, "removeTemporaryFolder", [&] {
        removeTemporaryFolder();
        // Handed-over files are read where they lie; what earlier versions
        // linked or copied into the documents folder goes.
        std::error_code error;
        // The error code keeps a missing or unremovable inbox from throwing; launch continues
        // regardless.
        std::filesystem::remove_all(services_.paths.inbox(), error);
        if (services_.removePageCaptures)
            services_.removePageCaptures();
    });
    step(13, "openMainStoryboard", [&] {
        // The navigator is set only if no navigator exists yet, so a slot that is already filled
        // keeps its navigator.
        if (!services_.screens.navigator)
            services_.screens.navigator = &shell.openMainWindow();
    });
    // Runs after all thirteen steps. Launch has no failing path, so it always returns true.
    services_.lifecycle.didBecomeActive();
    return true;
}

bool AppDelegate::openUri(const std::string& uri) {
    TIDELINK_MAIN_THREAD_ONLY();
    return services_.urlOpener.openUri(uri);
}

bool AppDelegate::openFile(const std::string& path) {
    TIDELINK_MAIN_THREAD_ONLY();
    return services_.urlOpener.openFile(path);
}

void AppDelegate::shutdown() {
    TIDELINK_MAIN_THREAD_ONLY();
    APPLOGI("shutting down");
    // The player search closes before the servers stop. The page playlists and the ad-block update
    // follow, and the inhibitor is released last.
    services_.playerClient.close();
    stopServers();
    if (services_.removePageCaptures)
        services_.removePageCaptures();
    // An ad-block list update still running is cancelled; nothing is written after.
    services_.adBlocker.shutdown();
    if (idleInhibitor_)
        idleInhibitor_->uninhibit();
}

void AppDelegate::startServers() {
    startProxy();
    startWebserver();
}

void AppDelegate::stopServers() {
    stopProxy();
    stopWebserver();
}

void AppDelegate::startProxy() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (services_.proxy.start())
        APPLOGI("proxy started on port %u", static_cast<unsigned>(services_.proxy.port()));
    else
        APPLOGE("proxy could not start");
}

void AppDelegate::stopProxy() {
    TIDELINK_MAIN_THREAD_ONLY();
    // Stopping a server that is not running does nothing, so calling stopServers again logs
    // nothing extra.
    if (!services_.proxy.running())
        return;
    services_.proxy.stop();
    APPLOGI("proxy stopped");
}

void AppDelegate::startWebserver() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (services_.webServer.start())
        APPLOGI("webserver started on port %u", static_cast<unsigned>(services_.webServer.port()));
    else
        APPLOGE("webserver could not start");
}

void AppDelegate::stopWebserver() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (!services_.webServer.running())
        return;
    services_.webServer.stop();
    APPLOGI("webserver stopped");
}

void AppDelegate::removeTemporaryFolder() {
    const std::string folder = services_.paths.tmp();
    // Never the system's temporary folder, whatever the environment says.
    const char* systemTmp = std::getenv("TMPDIR");
    // Compares the configured folder path with /tmp and with TMPDIR, and refuses to empty it when
    // either matches.
    if (folder == "/tmp" || (systemTmp && folder == systemTmp)) {
        APPLOGE("refusing to empty %s", folder.c_str());
        return;
    }
    struct stat info {};
    // lstat does not follow a symbolic link. A link, a non-folder, a folder owned by another user,
    // or a missing path is not emptied; it is handed to createPrivateFolder instead.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        AppPaths::createPrivateFolder(folder);
        return;
    }
    std::error_code error;
    // remove_all removes a symbolic link itself, never what it points to.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        std::filesystem::remove_all(entry.path(), error);
}

} // namespace orbelle::app
