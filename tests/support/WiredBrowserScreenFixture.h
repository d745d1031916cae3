#pragma once

// The browser screen as the program wires it: the real composition root
// launched by a shell without windows, its window's opening attaching the
// browser screen through the root's browser and cast wiring, started, the
// intro done and the start page's load forgotten. Fakes stand only at the
// edges (see ApplicationGraphFixture) and for the machine's answers the
// screen asks: the neighbour probe, which the test answers, and Low Data
// Mode and a VPN on the path.

#include "support/ApplicationGraphFixture.h"

#include "app/base/Navigator.h"
#include "app/base/NotificationCenter.h"
#include "ui/browser/found/FoundVideosController.h"
#include "ui/browser/navigation/NetworkWarnings.h"
#include "ui/browser/screen/BrowserController.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace screentest {

class WiredBrowserScreenFixture : public graphtest::ApplicationGraphFixture {
protected:
    WiredBrowserScreenFixture()
        : ApplicationGraphFixture([this](orbelle::ui::CompositionRoot::Options& options) {
              options.browserMachine.probeNeighbour = [this](const std::string& own,
                                                             std::function<void(bool)> completion) {
                  probedFrom.push_back(own);
                  pendingProbe = std::move(completion);
              };
              options.browserMachine.constrained = [this] { return constrained; };
              options.browserMachine.usingVpn = [this] { return usingVpn; };
          }) {
        browserOnTop = [this] { return navigator.topPage == orbelle::app::Page::Browser; };
        attachBrowserAtLaunch();
        launch();
        queue.advance(std::chrono::seconds(1));
        browserPage.web.loads.clear();
        // The rows the launch drew, and its own check of the network, are
        // forgotten too.
        browserPage.rows.clear();
        probedFrom.clear();
        pendingProbe = {};
    }

    orbelle::ui::BrowserController& screen() { return *root->browserWiring().browserController(); }
    orbelle::ui::FoundVideosController& foundVideos() { return *root->browserWiring().foundVideos(); }
    orbelle::ui::NetworkWarnings& warnings() { return *root->browserWiring().networkWarnings(); }

    // The probe the warnings sent last: answers it.
    void answerProbe(bool notConnected) {
        ASSERT_TRUE(pendingProbe) << "no neighbour probe was sent";
        auto completion = std::move(pendingProbe);
        pendingProbe = {};
        completion(notConnected);
    }

    orbelletest::FakeNavigator& navigator = shell.navigator;
    orbelle::app::NotificationCenter& notifications = root->notifications();
    orbelle::app::CastSession& session = root->castSession();
    // The page's views as drawn.
    orbelletest::FakeBrowserView& view = browserPage.view;
    orbelletest::FakeWebView& web = browserPage.web;
    orbelletest::RecordingToast& toast = browserPage.toast;

    // The network warnings' world.
    std::vector<std::string> probedFrom;
    std::function<void(bool)> pendingProbe;
    bool constrained = false;
    bool usingVpn = false;
};

} // namespace screentest
