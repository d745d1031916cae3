/*
 * Builds the fixture's parts in declaration order: the watchdog first, so it covers the rest, then
 * the shared GTK application, the test's folder, and the settings files inside that folder.
 * dependencies() fills a setup with loopback and .invalid addresses that lead nowhere and hands
 * it, with the fixture's queue, settings and fakes, to the shared screen-dependency builder.
 */
#include "integration/browser/WebKitScreenTest.h"

#include "app/shell/UserAgent.h"
#include "integration/browser/WebKitTestSupport.h"
#include "tests/support/BrowserScreenDependencies.h"

namespace orbelletest {

WebKitScreenTest::WebKitScreenTest(const Names& names)
    : watchdog(names.watchdogLimit, names.what),
      application(gtkApplication(names.applicationId)),
      folder(names.folderPrefix),
      settings(folder.file("settings.ini"), folder.file("group.ini")) {}

orbelle::ui::BrowserController::Dependencies WebKitScreenTest::dependencies() {
    BrowserScreenSetup setup;
    setup.defaultHomepage = [](int type) { return "http://127.0.0.1:9/start" + std::to_string(type); };
    setup.userAgent = orbelle::app::UserAgent::current();
    setup.searchHost = "search.invalid";
    setup.startPageFolders = {};
    setup.videoSiteSuffix = "video.invalid";
    setup.videoSiteWwwHost = "www.video.invalid";
    return browserScreenDependencies(queue, settings, notifications, alerts, navigator, std::move(setup));
}

} // namespace orbelletest
