/*
 * Answers the cast session's questions by forwarding each one to the delegate, the shared address
 * source or the web server, after asserting it runs on the main thread. It holds only references
 * and a pointer, so the delegate, web server and address source must outlive it.
 */
#include "app/shell/DelegateCastEnvironment.h"

#include "sdk/cpp/base/MainThreadCheck.h"

#include "app/shell/AppDelegate.h"
#include "app/base/Navigator.h"
#include "app/network/LanAddress.h"
#include "app/base/BrowserScreen.h"
#include "app/cast/PlayerClient.h"
#include "streaming/LocalWebServer.h"

namespace orbelle::app {

DelegateCastEnvironment::DelegateCastEnvironment(AppDelegate& delegate, const streaming::LocalWebServer* webServer,
                                                 const LanAddress& lanAddress)
    : delegate_(delegate), webServer_(webServer), lanAddress_(lanAddress) {}

std::string DelegateCastEnvironment::wifiAddress() {
    TIDELINK_MAIN_THREAD_ONLY();
    return lanAddress_.current();
}

bool DelegateCastEnvironment::serversRunning() {
    TIDELINK_MAIN_THREAD_ONLY();
    return delegate_.httpServerRunning() && delegate_.proxyRunning();
}

void DelegateCastEnvironment::closeSearch() {
    TIDELINK_MAIN_THREAD_ONLY();
    delegate_.playerClient().close();
}

void DelegateCastEnvironment::resumeSearch() {
    TIDELINK_MAIN_THREAD_ONLY();
    delegate_.playerClient().resume();
}

std::string DelegateCastEnvironment::splashAddress(const std::string& wifiAddress) {
    TIDELINK_MAIN_THREAD_ONLY();
    // Without a web server there is no splash address, and the empty text is returned, the same as
    // when urlFor finds none.
    if (!webServer_)
        return {};
    return webServer_->urlFor(wifiAddress, std::string("/tmp/") + CastSession::kSplashFile).value_or("");
}

void DelegateCastEnvironment::openBrowser() {
    TIDELINK_MAIN_THREAD_ONLY();
    // The browser page of the product site loads, and the browser comes on top.
    if (BrowserScreen* browser = delegate_.browserViewController()) {
        browser->setAddressText(delegate_.defaultHomepage(2));
        browser->go();
    }
    // Each step is skipped only when its own pointer is null, so the navigator shows the browser
    // page even while no browser screen exists yet.
    if (Navigator* navigator = delegate_.navigator())
        navigator->show(Page::Browser);
}

} // namespace orbelle::app
