#include "app/shell/AppDelegate.h"

#include "sdk/cpp/base/MainThreadCheck.h"

#include "AdBlocker/AdBlocker.h"

#include "app/base/Analytics.h"
#include "app/base/AppSettings.h"
#include "app/channels/ChannelParserOperation.h"
#include "app/network/CheckNetworkPolicy.h"
#include "app/shell/CrashReports.h"
#include "app/base/DeviceInfo.h"
#include "app/shell/FirstRunDefaults.h"
#include "app/shell/Homepage.h"
#include "app/base/IdleInhibitor.h"
#include "app/network/NetworkConditions.h"
#include "app/cast/PlayerClient.h"
#include "app/base/ProductAddresses.h"
#include "app/base/SilentPlayer.h"
#include "app/shell/UrlOpener.h"
#include "app/shell/UserAgent.h"
#include "platform/linux/PersistedStore.h"
#include "streaming/LocalWebServer.h"
#include "streaming/StreamProxy.h"
#include "app/base/AppLog.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orbelle::app {

namespace {
constexpr char kLogTag[] = "app";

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

std::string runningExecutable() {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}
} // namespace

AppDelegate::AppDelegate(tidelink::base::MainQueue& mainQueue, AppPaths paths, Options options, Servers servers)
    : mainQueue_(mainQueue), paths_(std::move(paths)), options_(std::move(options)), proxy_(servers.proxy),
      webServer_(servers.webServer), adBlocker_(servers.adBlocker) {
    if (options_.executablePath.empty())
        options_.executablePath = runningExecutable();
    paths_.create();
    settings_ = std::make_unique<AppSettings>(paths_);
    // Before the stack's first call: two stores on one file lose writes.
    tideplay::setPersistedStore(&settings_->store());
    playerClient_ = std::make_unique<PlayerClient>(options_.tidePlay);
    networkConditions_ = std::make_unique<NetworkConditions>();
    // libxml2's global state, once, on the main thread, before any reader runs.
    ChannelParserOperation::initParser();
    checkNetworkPolicy_ = std::make_unique<CheckNetworkPolicy>(
        CheckNetworkPolicy::Parts{&mainQueue_, &notifications_, networkConditions_.get(), {}, {}, {}});
    analytics_ = std::make_unique<Analytics>();
    silentPlayer_ = std::make_unique<SilentPlayer>();
    urlOpener_ = std::make_unique<UrlOpener>(mainQueue_, *settings_, [this] { return navigator_; },
                                             UrlOpener::Limits{options_.openDelay});
    crashReports_ = std::make_unique<CrashReports>(paths_.crashDump(), paths_.crashReport(), options_.executablePath,
                                                   options_.version);
    Lifecycle::Host& host = *this;
    lifecycle_ = std::make_unique<Lifecycle>(mainQueue_, notifications_, host, options_.lifecycleLimits);
}

AppDelegate::~AppDelegate() {
    lifecycle_.reset();
    urlOpener_.reset();
    tideplay::setPersistedStore(nullptr);
}

bool AppDelegate::launch(Shell& shell) {
    TIDELINK_MAIN_THREAD_ONLY();
    auto step = [](int number, const char* name, auto&& body) {
        const auto start = std::chrono::steady_clock::now();
        body();
        APPLOGI("launch step %d %s %s", number, name,
               millisecondsText(std::chrono::steady_clock::now() - start).c_str());
    };
    step(1, "createWindow", [&] { shell.createWindow(); });
    step(2, "setBrowserDefaults", [&] { settings_->registerDefaults({{setting::kUserAgent, userAgent()}}); });
    step(3, "setUserDefaults", [&] { FirstRunDefaults::apply(*settings_, firstBookmarksWriter_); });
    step(4, "setAutolock", [&] {
        idleInhibitor_ = &shell.idleInhibitor();
        if (settings_->boolValue(setting::kAutolock))
            idleInhibitor_->uninhibit();
        else
            idleInhibitor_->inhibit();
    });
    step(5, "loadProxy", [&] { startProxy(); });
    step(6, "loadWebserver", [&] { startWebserver(); });
    step(7, "loadAdblocker", [&] {
        if (adblockerLoader_)
            adblockerLoader_();
        else
            APPLOGI("adblocker not built load");
    });
    step(8, "setupTheme", [&] { shell.setupTheme(); });
    step(9, "setupAnalytics", [&] {
        analytics_->configure();
        analytics_->setCollectionEnabled(settings_->boolValue(setting::kGai));
    });
    step(10, "setupAudioBackgrounding", [&] { silentPlayer_->prepare(); });
    step(11, "loadCrashReporter", [&] { crashReports_->load(); });
    step(12, "removeTemporaryFolder", [&] {
        removeTemporaryFolder();
        // Handed-over files are read where they lie; what earlier versions
        // linked or copied into the documents folder goes.
        std::error_code error;
        std::filesystem::remove_all(paths_.inbox(), error);
    });
    step(13, "openMainStoryboard", [&] {
        if (!navigator_)
            navigator_ = &shell.openMainWindow();
    });
    lifecycle_->didBecomeActive();
    return true;
}

bool AppDelegate::openUri(const std::string& uri) {
    TIDELINK_MAIN_THREAD_ONLY();
    return urlOpener_->openUri(uri);
}

bool AppDelegate::openFile(const std::string& path) {
    TIDELINK_MAIN_THREAD_ONLY();
    return urlOpener_->openFile(path);
}

void AppDelegate::shutdown() {
    TIDELINK_MAIN_THREAD_ONLY();
    APPLOGI("shutting down");
    playerClient_->close();
    stopServers();
    // An ad-block list update still running is cancelled; nothing is written after.
    adBlocker_.shutdown();
    if (idleInhibitor_)
        idleInhibitor_->uninhibit();
}

void AppDelegate::setAdblockerLoader(std::function<void()> load) {
    TIDELINK_MAIN_THREAD_ONLY();
    adblockerLoader_ = std::move(load);
}

void AppDelegate::setFirstBookmarksWriter(std::function<void()> write) {
    TIDELINK_MAIN_THREAD_ONLY();
    firstBookmarksWriter_ = std::move(write);
}

std::string AppDelegate::userAgent() const {
    TIDELINK_MAIN_THREAD_ONLY();
    return UserAgent::current();
}

std::string AppDelegate::defaultHomepage(int type) const {
    TIDELINK_MAIN_THREAD_ONLY();
    Homepage::Query query;
    query.version = options_.version;
    query.country = DeviceInfo::countryCode();
    query.companionInstalled =
        DeviceInfo::canOpenScheme(product::kCompanionScheme) || DeviceInfo::canOpenScheme(product::kCompanionProScheme);
    query.secondCompanionInstalled = DeviceInfo::canOpenScheme(product::kSecondCompanionScheme);
    return Homepage::address(product::siteBase(), type, query);
}

bool AppDelegate::isEEA() const {
    TIDELINK_MAIN_THREAD_ONLY();
    return DeviceInfo::isEEA(DeviceInfo::countryCode());
}

std::string AppDelegate::deviceName() const {
    TIDELINK_MAIN_THREAD_ONLY();
    return DeviceInfo::deviceName();
}

void AppDelegate::startProxy() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (proxy_.start())
        APPLOGI("proxy started on port %u", static_cast<unsigned>(proxy_.port()));
    else
        APPLOGE("proxy could not start");
}

void AppDelegate::stopProxy() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (!proxy_.running())
        return;
    proxy_.stop();
    APPLOGI("proxy stopped");
}

void AppDelegate::startWebserver() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (webServer_.start())
        APPLOGI("webserver started on port %u", static_cast<unsigned>(webServer_.port()));
    else
        APPLOGE("webserver could not start");
}

void AppDelegate::stopWebserver() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (!webServer_.running())
        return;
    webServer_.stop();
    APPLOGI("webserver stopped");
}

std::uint16_t AppDelegate::proxyPort() const {
    TIDELINK_MAIN_THREAD_ONLY();
    return proxy_.port();
}
std::uint16_t AppDelegate::webserverPort() const {
    TIDELINK_MAIN_THREAD_ONLY();
    return webServer_.port();
}
bool AppDelegate::proxyRunning() const {
    TIDELINK_MAIN_THREAD_ONLY();
    return proxy_.running();
}
bool AppDelegate::httpServerRunning() const {
    TIDELINK_MAIN_THREAD_ONLY();
    return webServer_.running();
}

void AppDelegate::closePlayerSearch() { playerClient_->close(); }

void AppDelegate::startServers() {
    startProxy();
    startWebserver();
}

void AppDelegate::stopServers() {
    stopProxy();
    stopWebserver();
}

void AppDelegate::playSilentPlayer() { silentPlayer_->play(); }

void AppDelegate::pauseSilentPlayer() { silentPlayer_->pause(); }

void AppDelegate::removeTemporaryFolder() {
    const std::string folder = paths_.tmp();
    // Never the system's temporary folder, whatever the environment says.
    const char* systemTmp = std::getenv("TMPDIR");
    if (folder == "/tmp" || (systemTmp && folder == systemTmp)) {
        APPLOGE("refusing to empty %s", folder.c_str());
        return;
    }
    struct stat info {};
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
