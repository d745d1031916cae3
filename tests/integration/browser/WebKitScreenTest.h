#pragma once

#include "app/base/AppSettings.h"
#include "app/base/GlibMainQueue.h"
#include "app/base/NotificationCenter.h"
#include "support/FakeAlertPresenter.h"
#include "support/TempFolder.h"
#include "support/Watchdog.h"
#include "ui/browser/screen/BrowserController.h"
#include "tests/support/FakeBrowserView.h"
#include "tests/support/FakeNavigator.h"

#include <gtest/gtest.h>
#include <gtkmm/application.h>

#include <chrono>
#include <string>

namespace orbelletest {

// What every test of the browser screen over real WebKitGTK starts with: a
// watchdog over the whole test, the GTK application, a folder of the test's
// own with the settings in it, and the screen's fakes.
class WebKitScreenTest : public ::testing::Test {
protected:
    struct Names {
        std::chrono::seconds watchdogLimit;
        std::string what;
        std::string applicationId;
        std::string folderPrefix;
    };
    explicit WebKitScreenTest(const Names& names);

    // The screen's dependencies over these parts: nothing behind the device
    // search, start pages on a closed loopback port, placeholder site hosts.
    orbelle::ui::BrowserController::Dependencies dependencies();

    Watchdog watchdog;
    Glib::RefPtr<Gtk::Application> application;
    TempFolder folder;
    orbelle::app::GlibMainQueue queue;
    orbelle::app::AppSettings settings;
    orbelle::app::NotificationCenter notifications;
    FakeAlertPresenter alerts;
    FakeNavigator navigator;
    FakeBrowserView view;
};

} // namespace orbelletest
