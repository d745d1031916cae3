#pragma once

// The browser screen as the program wires it: the real composition root
// launched by a shell without windows, its window's opening attaching the
// browser screen through the root's browser and cast wiring, started, the
// intro done and the start page's load forgotten. Fakes stand only at the
// edges (see ApplicationGraphFixture) and for the machine's answers the
// screen asks: the neighbour probe, which the test answers, Low Data Mode
// and a VPN on the path, the programs that take links, the host look-ups
// (none found) and the mail program.

#include "support/ApplicationGraphFixture.h"

#include "app/base/Navigator.h"
#include "app/desktop/MailComposer.h"
#include "app/base/NotificationCenter.h"
#include "ui/browser/found/FoundVideosController.h"
#include "ui/browser/navigation/BrowserNavigation.h"
#include "ui/browser/navigation/NetworkWarnings.h"
#include "ui/browser/screen/BrowserController.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace screentest {

// The user's mail program: keeps what it was handed, and takes it or not.
class RecordingMail final : public orbelle::app::MailComposer {
public:
    bool canSendMail() const override { return true; }
    void compose(const orbelle::app::MailMessage& message, Completion completion) override {
        composed.push_back(message);
        completion(handsOff);
    }
    std::vector<orbelle::app::MailMessage> composed;
    bool handsOff = true;
};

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
              options.browserMachine.canOpenScheme = [this](const std::string& scheme) {
                  return handlers.count(scheme) > 0;
              };
              // No host is looked up: none has an address.
              options.browserMachine.resolveHost = [](const std::string&,
                                                      std::function<void(std::vector<std::string>)> done) {
                  done({});
              };
          }) {
        browserOnTop = [this] { return navigator.topPage == orbelle::app::Page::Browser; };
        // The support mail goes to a recording mail program.
        root->menuWiring().attachMenuScreens({shell.navigator, alerts, shell.inhibitor, &mail});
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

    orbelle::ui::BrowserController& screen() const { return *root->browserWiring().browserController(); }
    orbelle::ui::FoundVideosController& foundVideos() const { return *root->browserWiring().foundVideos(); }
    orbelle::ui::NetworkWarnings& warnings() const { return *root->browserWiring().networkWarnings(); }

    // A TV the player search may find (not yet found).
    std::shared_ptr<orbelletest::FakeRemotePlayer> player(const std::string& uuid, const std::string& name) {
        tvs.push_back(std::make_shared<orbelletest::FakeRemotePlayer>(uuid, name));
        return tvs.back();
    }
    // The player search finds `tv`, on its own thread as the stack reports.
    void discover(const std::shared_ptr<orbelletest::FakeRemotePlayer>& tv) {
        std::thread([&] { session.discoveryListener()->deviceDiscovered(tv); }).join();
        queue.runPending();
    }
    // The page scripts report `videos` as the page's list.
    void pageLists(const std::vector<std::string>& videos) {
        std::vector<std::optional<std::string>> entries(videos.begin(), videos.end());
        foundVideos().handleMessage("didFetchTableOfContents", orbelle::ui::ScriptValue::array(entries));
    }

    // The probe the warnings sent last: answers it.
    void answerProbe(bool notConnected) {
        ASSERT_TRUE(pendingProbe) << "no neighbour probe was sent";
        auto completion = std::move(pendingProbe);
        pendingProbe = {};
        completion(notConnected);
    }

    RecordingMail mail;
    orbelletest::FakeNavigator& navigator = shell.navigator;
    orbelle::app::NotificationCenter& notifications = root->notifications();
    orbelle::app::CastSession& session = root->castSession();
    // The page's views as drawn.
    orbelletest::FakeBrowserView& view = browserPage.view;
    orbelletest::FakeWebView& web = browserPage.web;
    orbelletest::RecordingToast& toast = browserPage.toast;

    // The schemes a program here takes links of.
    std::set<std::string> handlers;
    // The network warnings' world.
    std::vector<std::string> probedFrom;
    std::function<void(bool)> pendingProbe;
    bool constrained = false;
    bool usingVpn = false;
};

} // namespace screentest
