#pragma once

// The browser screen's real controllers as the program joins them, without
// GTK or a display: the controller on a fake web view, the navigation
// policy with its redirect guard, the network warnings, a cast session with
// a fake TV, and the picker and the video hand-off behind the full-screen
// sheet. The fakes stand only at the edges: the web views, the alert
// presenter, the toast, the window's navigator, the TV, the clock (a manual
// main queue), the programs that take addresses and the neighbour probe.
// Every alert goes to one fake presenter.
//
// BrowserScreenParts makes the screen when the test asks (after changing
// `setup` or the settings); BrowserScreenFixture is the screen already
// started, as the program has it after its launch.

#include "tests/support/BrowserScreenDependencies.h"
#include "tests/support/CastFixture.h"
#include "tests/support/FakeBrowserView.h"
#include "tests/support/FakeNavigator.h"
#include "tests/support/FakeWebView.h"
#include "tests/support/RecordingToast.h"

#include "app/base/Navigator.h"
#include "app/base/NotificationCenter.h"
#include "app/cast/HandoffRequests.h"
#include "app/network/HttpFetch.h"
#include "app/base/FeedbackHook.h"
#include "ui/browser/screen/BrowserController.h"
#include "ui/browser/navigation/BrowserNavigation.h"
#include "ui/browser/found/FoundVideosController.h"
#include "ui/browser/navigation/NetworkWarnings.h"
#include "ui/cast/VideoHandoff.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace screentest {

// The hand-off's view of the page: counts what it is asked to do.
class HandoffPage final : public orbelle::ui::VideoHandoff::Page {
public:
    std::vector<orbelle::app::FoundVideo> foundVideos() override { return {}; }
    std::string fieldText() override { return "http://page.test/"; }
    void stopPageVideo() override { ++pageVideoStops; }
    void reloadList() override { ++listReloads; }
    void selectFirstRow() override { ++firstRowSelections; }
    void removeActivityOverlay() override { ++overlayRemovals; }
    bool framesButtonHidden() override { return framesHidden; }
    void reloadPage() override { ++pageReloads; }
    void openFrameList() override { ++frameListsOpened; }

    bool framesHidden = true;
    int pageVideoStops = 0, listReloads = 0, firstRowSelections = 0, overlayRemovals = 0, pageReloads = 0,
        frameListsOpened = 0;
};

class HandoffServices final : public orbelle::ui::VideoHandoff::Services {
public:
    std::string wifiAddress() override { return "192.168.5.20"; }
    std::string proxyAddress(const std::string& origin, bool, const std::string&, const std::string&) override {
        return origin;
    }
    std::string mobileUserAgent() override { return "mobile agent"; }
    void reportVideo(const orbelle::app::FoundVideo& video, std::function<void(bool)> done) override {
        reported.push_back(video);
        done(handsOff);
    }
    std::vector<orbelle::app::FoundVideo> reported;
    bool handsOff = true;
};

class CountingFeedback final : public orbelle::app::FeedbackHook {
public:
    void sendFeedback() override { ++mails; }
    int mails = 0;
};

class BrowserScreenParts : public casttest::CastFixture {
protected:
    using BrowserNavigation = orbelle::ui::BrowserNavigation;

    ~BrowserScreenParts() override {
        warnings.reset();
        if (screen)
            screen->setFoundVideos(nullptr);
        foundVideos.reset();
        if (screen) {
            screen->popups().close();
            screen->setNavigation(nullptr);
            screen->fullScreenSheet().setActions({});
            screen->castLink().attach(nullptr);
        }
        navigation.reset();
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
            orbelle::ui::PlaylistCapture(folder.path(),
                                         [](std::string_view, std::string_view) { return std::optional<std::string>(); }),
            orbelle::ui::FoundVideosController::RowView{});
        screen->setFoundVideos(foundVideos.get());
        return *foundVideos;
    }
    // The page scripts report `videos` as the page's list.
    void pageLists(const std::vector<std::string>& videos) {
        std::vector<std::optional<std::string>> entries(videos.begin(), videos.end());
        joinFoundVideos().handleMessage("didFetchTableOfContents", orbelle::ui::ScriptValue::array(entries));
    }
    // The navigation policy over `sites`, joined to the screen.
    BrowserNavigation& joinNavigation() {
        navigation = std::make_unique<orbelle::ui::BrowserNavigation>(
            *screen, alerts, toast,
            orbelle::ui::BrowserNavigation::Services{
                [this](const std::string& scheme) { return handlers.count(scheme) > 0; },
                [this](const std::string& uri) {
                    opened.push_back(uri);
                    return true;
                },
                [this] { return handlers.count("mailto") > 0; },
                [this] { return adBlocking; },
                [](const std::string&) { return false; },
                [](const std::string&) { return false; },
                [](const std::vector<std::string>&) { return false; },
                [](const std::string&, std::function<void(std::vector<std::string>)> done) { done({}); },
                [this] { return &navigator; },
                [this] { return &feedback; },
                [this] { return castDevices; },
                [this] { ++deviceChoices; },
                [this] { ++noDeviceNotices; },
                [this] {
                    auto made = std::make_unique<orbelletest::FakeWebView>();
                    popups.push_back(made.get());
                    return made;
                },
            },
            sites);
        screen->setNavigation(navigation.get());
        return *navigation;
    }
    // The network warnings over the probe the test answers.
    void joinWarnings() {
        warnings = std::make_unique<orbelle::ui::NetworkWarnings>(
            alerts, notifications,
            orbelle::ui::NetworkWarnings::Hooks{[this] { return wifi; },
                                                [this](const std::string& own, std::function<void(bool)> completion) {
                                                    probedFrom.push_back(own);
                                                    pendingProbe = std::move(completion);
                                                },
                                                [this] { return constrained; }, [this] { return usingVpn; },
                                                [this] { return navigator.topPage == orbelle::app::Page::Browser; }});
        warnings->start();
    }
    // The whole screen as the launch leaves it: the intro done, everything
    // joined and started, the start page's load forgotten.
    orbelle::ui::BrowserController& startScreen() {
        settings.setBool(orbelle::app::setting::kShowIntroDone, true);
        makeScreen();
        joinNavigation();
        screen->castLink().attach(&session);
        screen->fullScreenSheet().setActions(
            {[this] { handoff.castNowFromActivity(); }, [this] { picker.showNotConnected(); }});
        screen->start();
        joinWarnings();
        queue.advance(std::chrono::seconds(1));
        web.loads.clear();
        return *screen;
    }

    // The probe the warnings sent last: answers it.
    void answerProbe(bool notConnected) {
        ASSERT_TRUE(pendingProbe) << "no neighbour probe was sent";
        auto completion = std::move(pendingProbe);
        pendingProbe = {};
        completion(notConnected);
    }

    orbelletest::BrowserScreenSetup setup;
    orbelletest::FakeNavigator navigator;
    orbelletest::FakeBrowserView view;
    orbelletest::FakeWebView web;
    orbelletest::RecordingToast toast;
    orbelle::app::NotificationCenter notifications;
    orbelle::app::HandoffRequests requests{queue,
                                           [](const orbelle::app::HttpRequest&) { return orbelle::app::HttpResponse{}; }};
    HandoffPage page;
    HandoffServices services;
    orbelle::ui::VideoHandoff handoff{session, picker, alerts, requests, page, services};

    // The navigation's world: the programs that take schemes, what they
    // were handed, the pop-ups made, the ad blocker's switch, the TVs.
    BrowserNavigation::Sites sites;
    std::set<std::string> handlers;
    std::vector<std::string> opened;
    std::vector<orbelletest::FakeWebView*> popups;
    CountingFeedback feedback;
    bool adBlocking = true;
    bool castDevices = false;
    int deviceChoices = 0, noDeviceNotices = 0;

    // The network warnings' world.
    std::string wifi = "192.168.1.254";
    std::vector<std::string> probedFrom;
    std::function<void(bool)> pendingProbe;
    bool constrained = false;
    bool usingVpn = false;

    std::unique_ptr<orbelle::ui::BrowserController> screen;
    std::unique_ptr<BrowserNavigation> navigation;
    std::unique_ptr<orbelle::ui::FoundVideosController> foundVideos;
    std::unique_ptr<orbelle::ui::NetworkWarnings> warnings;
};

class BrowserScreenFixture : public BrowserScreenParts {
protected:
    orbelle::ui::BrowserController& controller = startScreen();
};

} // namespace screentest
