#include "integration/browser/WebKitScreenTest.h"

#include "app/shell/UserAgent.h"
#include "integration/browser/WebKitTestSupport.h"

namespace orbelletest {

WebKitScreenTest::WebKitScreenTest(const Names& names)
    : watchdog(names.watchdogLimit, names.what),
      application(gtkApplication(names.applicationId)),
      folder(names.folderPrefix),
      settings(folder.file("settings.ini"), folder.file("group.ini")) {}

orbelle::ui::BrowserController::Dependencies WebKitScreenTest::dependencies() {
    return {queue,
            settings,
            notifications,
            alerts,
            [this] { return &navigator; },
            [](int type) { return "http://127.0.0.1:9/start" + std::to_string(type); },
            orbelle::app::UserAgent::current(),
            [] { return false; },
            {},
            {},
            {},
            {},
            "search.invalid",
            {},
            "video.invalid",
            "www.video.invalid"};
}

} // namespace orbelletest
