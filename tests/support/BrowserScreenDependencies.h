#pragma once

// The browser screen's dependencies over a test's own parts: the one place
// the tests spell the list out. A test changes what it needs in the setup;
// the rest are fixed test values (nothing behind the device search or the
// network check).

#include "app/base/AppSettings.h"
#include "app/base/Navigator.h"
#include "app/base/NotificationCenter.h"
#include "sdk/cpp/base/MainQueue.h"
#include "ui/base/AlertPresenter.h"
#include "ui/browser/screen/BrowserController.h"

#include <functional>
#include <string>
#include <vector>

namespace orbelletest {

struct BrowserScreenSetup {
    // The start page of each type (0 the index, 1 support, 2 the browser page).
    std::function<std::string(int type)> defaultHomepage = [](int type) {
        switch (type) {
        case 1:
            return std::string("https://site.test/app/support.html?e=1");
        case 2:
            return std::string("https://site.test/app/browser.html?e=1");
        default:
            return std::string("https://site.test/app/index.html?e=1");
        }
    };
    std::string userAgent = "AppAgent/1.0";
    std::function<bool()> lowPowerMode = [] { return false; };
    std::function<void()> startDeviceSearch;
    std::function<void()> resumeDeviceSearch;
    std::function<void()> closeDeviceSearch;
    std::function<void()> checkNetworkPolicy;
    std::string searchHost = "search.test";
    std::vector<std::string> startPageFolders{"https://site.test/app/", "http://site.test/app/"};
    std::string videoSiteSuffix = "video.test";
    std::string videoSiteWwwHost = "www.video.test";
};

inline orbelle::ui::BrowserController::Dependencies browserScreenDependencies(
    tidelink::base::MainQueue& queue, orbelle::app::AppSettings& settings,
    orbelle::app::NotificationCenter& notifications, orbelle::ui::AlertPresenter& alerts,
    orbelle::app::Navigator& navigator, BrowserScreenSetup setup = {}) {
    return {
        .mainQueue = queue,
        .settings = settings,
        .notifications = notifications,
        .alerts = alerts,
        .navigator = [&navigator] { return &navigator; },
        .defaultHomepage = std::move(setup.defaultHomepage),
        .userAgent = std::move(setup.userAgent),
        .lowPowerMode = std::move(setup.lowPowerMode),
        .startDeviceSearch = std::move(setup.startDeviceSearch),
        .resumeDeviceSearch = std::move(setup.resumeDeviceSearch),
        .closeDeviceSearch = std::move(setup.closeDeviceSearch),
        .checkNetworkPolicy = std::move(setup.checkNetworkPolicy),
        .searchHost = std::move(setup.searchHost),
        .startPageFolders = std::move(setup.startPageFolders),
        .videoSiteSuffix = std::move(setup.videoSiteSuffix),
        .videoSiteWwwHost = std::move(setup.videoSiteWwwHost),
    };
}

} // namespace orbelletest
