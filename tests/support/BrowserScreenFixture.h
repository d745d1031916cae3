#pragma once

// The browser screen's controller alone, for its own tests, without GTK or
// a display: the controller on a fake web view with the owner of the page's
// found videos, and a cast session with a fake TV. The fakes stand at the
// edges: the web views, the alert presenter, the toast, the window's
// navigator, the TV, the clock (a manual main queue). The screen as the
// program wires it is WiredBrowserScreenFixture.
//
// BrowserScreenParts makes the controller when the test asks (after
// changing `setup` or the settings).

#include "tests/support/BrowserScreenDependencies.h"
#include "tests/support/CastFixture.h"
#include "tests/support/FakeBrowserView.h"
#include "tests/support/FakeNavigator.h"
#include "tests/support/FakeWebView.h"
#include "tests/support/RecordingToast.h"

#include "app/base/Navigator.h"
#include "app/base/NotificationCenter.h"
#include "ui/browser/screen/BrowserController.h"
#include "ui/browser/found/FoundVideosController.h"

#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace screentest {

class BrowserScreenParts : public casttest::CastFixture {
protected:
    ~BrowserScreenParts() override {
        if (screen)
            screen->setFoundVideos(nullptr);
        foundVideos.reset();
        if (screen) {
            screen->popups().close();
            screen->castLink().attach(nullptr);
        }
        screen.reset();
    }

    // The controller over `setup`, not started.
    orbelle::ui::BrowserController& makeScreen() {
        screen = std::make_unique<orbelle::ui::BrowserController>(
            orbelletest::browserScreenDependencies(queue, settings, notifications, alerts, navigator, setup), view,
            web);
        return *screen;
    }
    // The owner of the page's found videos, joined to the screen (no row
    // drawn, no playlist served).
    orbelle::ui::FoundVideosController& joinFoundVideos() {
        if (foundVideos)
            return *foundVideos;
        foundVideos = std::make_unique<orbelle::ui::FoundVideosController>(
            *screen, screen->castLink(), alerts, toast,
            orbelle::ui::PlaylistCapture(orbelle::ui::PlaylistCapture::Server{
                [](std::string_view, std::string_view) { return std::optional<std::string>(); },
                [](const std::string&) { return std::optional<std::string>(); },
                [](const std::string&, int fd) {
                    ::close(fd);
                    return false;
                },
                [](const std::string&) {},
            }),
            orbelle::ui::FoundVideosController::RowView{});
        screen->setFoundVideos(foundVideos.get());
        return *foundVideos;
    }
    // The page scripts report `videos` as the page's list.
    void pageLists(const std::vector<std::string>& videos) {
        std::vector<std::optional<std::string>> entries(videos.begin(), videos.end());
        joinFoundVideos().handleMessage("didFetchTableOfContents", orbelle::ui::ScriptValue::array(entries));
    }

    orbelletest::BrowserScreenSetup setup;
    orbelletest::FakeNavigator navigator;
    orbelletest::FakeBrowserView view;
    orbelletest::FakeWebView web;
    orbelletest::RecordingToast toast;
    orbelle::app::NotificationCenter notifications;
    std::unique_ptr<orbelle::ui::BrowserController> screen;
    std::unique_ptr<orbelle::ui::FoundVideosController> foundVideos;
};

} // namespace screentest
