/*
 * Answers the cast session's environment calls by forwarding each one to the part that holds the
 * answer: the LAN address, the local web server, the stream proxy, the player client, the screen
 * slots or the homepage function. Every method first asserts that it runs on the main thread.
 */
#include "app/shell/AppCastEnvironment.h"

#include "sdk/cpp/base/MainThreadCheck.h"

#include "app/base/AppLog.h"
#include "app/base/BrowserScreen.h"
#include "app/base/Navigator.h"
#include "app/base/ScreenSlots.h"
#include "app/cast/PlayerClient.h"
#include "app/network/LanAddress.h"
#include "streaming/LocalWebServer.h"
#include "streaming/StreamProxy.h"

namespace orbelle::app {

namespace {
constexpr char kLogTag[] = "app";
} // namespace

AppCastEnvironment::AppCastEnvironment(Parts parts) : parts_(std::move(parts)) {}

std::string AppCastEnvironment::wifiAddress() {
    TIDELINK_MAIN_THREAD_ONLY();
    return parts_.lanAddress.current();
}

bool AppCastEnvironment::serversRunning() {
    TIDELINK_MAIN_THREAD_ONLY();
    return parts_.webServer.running() && parts_.proxy.running();
}

void AppCastEnvironment::closeSearch() {
    TIDELINK_MAIN_THREAD_ONLY();
    parts_.playerClient.close();
}

void AppCastEnvironment::resumeSearch() {
    TIDELINK_MAIN_THREAD_ONLY();
    parts_.playerClient.resume();
}

std::string AppCastEnvironment::splashAddress(const std::string& wifiAddress) {
    TIDELINK_MAIN_THREAD_ONLY();
    // The served path is the splash file under /tmp/. When the web server can form no URL for that
    // address, the cast session gets an empty string.
    return parts_.webServer.urlFor(wifiAddress, std::string("/tmp/") + CastSession::kSplashFile).value_or("");
}

void AppCastEnvironment::castingTo(const std::vector<std::string>& tvAddresses) {
    TIDELINK_MAIN_THREAD_ONLY();
    // Whatever other hosts on the network hold, the TV is served at once.
    parts_.webServer.favour(tvAddresses);
    parts_.proxy.tvCastTo(tvAddresses);
    std::string named;
    for (const std::string& address : tvAddresses)
        named += (named.empty() ? "" : " ") + address;
    APPLOGI("webserver serves first: %s", named.empty() ? "no TV" : named.c_str());
}

std::uint64_t AppCastEnvironment::sentToTvCastTo() {
    TIDELINK_MAIN_THREAD_ONLY();
    // The sum of both servers' counts for the TV, since either server may be feeding it.
    return parts_.webServer.sentToFavoured() + parts_.proxy.sentToTvCastTo();
}

bool AppCastEnvironment::sendingToTvCastTo(const std::string& servedPath) {
    TIDELINK_MAIN_THREAD_ONLY();
    return parts_.webServer.sendingToFavoured(servedPath);
}

std::uint16_t AppCastEnvironment::webServerPort() {
    TIDELINK_MAIN_THREAD_ONLY();
    return parts_.webServer.port();
}

void AppCastEnvironment::openBrowser() {
    TIDELINK_MAIN_THREAD_ONLY();
    // The browser page of the product site loads, and the browser comes on top.
    if (BrowserScreen* browser = parts_.screens.browser) {
        browser->setAddressText(parts_.homepage(2));
        browser->go();
    }
    if (Navigator* navigator = parts_.screens.navigator)
        navigator->show(Page::Browser);
}

} // namespace orbelle::app
