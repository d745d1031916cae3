#pragma once

// The browser screen as the program joins it, without GTK: the controller
// on a fake web view, attached to a cast session with a fake TV, the
// picker and the video hand-off behind the full-screen sheet, and the
// network warnings over a neighbour probe the test answers. Every alert
// goes to one fake presenter.

#include "tests/support/CastFixture.h"
#include "tests/support/FakeBrowserView.h"
#include "tests/support/FakeNavigator.h"
#include "tests/support/FakeWebView.h"

#include "app/cast/HandoffRequests.h"
#include "app/network/HttpFetch.h"
#include "app/base/Navigator.h"
#include "app/base/NotificationCenter.h"
#include "ui/browser/BrowserController.h"
#include "ui/browser/NetworkWarnings.h"
#include "ui/cast/VideoHandoff.h"

#include <functional>
#include <memory>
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
};

class BrowserScreenFixture : public casttest::CastFixture {
protected:
    BrowserScreenFixture() {
        settings.setBool(orbelle::app::setting::kShowIntroDone, true);
        controller.attachCast(&session);
        controller.setSheetHooks({[this] { handoff.castNowFromActivity(); }, [this] { picker.showNotConnected(); }});
        controller.start();
        warnings->start();
        queue.advance(std::chrono::seconds(1));
        web.loads.clear();
    }
    ~BrowserScreenFixture() override {
        warnings.reset();
        controller.setSheetHooks({});
        controller.attachCast(nullptr);
    }

    // The probe the warnings sent last: answers it.
    void answerProbe(bool notConnected) {
        ASSERT_TRUE(pendingProbe) << "no neighbour probe was sent";
        auto completion = std::move(pendingProbe);
        pendingProbe = {};
        completion(notConnected);
    }

    orbelletest::FakeNavigator navigator;
    orbelletest::FakeBrowserView view;
    orbelletest::FakeWebView web;
    orbelle::app::NotificationCenter notifications;
    orbelle::ui::BrowserController controller{
        orbelle::ui::BrowserController::Dependencies{
            queue,
            settings,
            notifications,
            alerts,
            [this] { return &navigator; },
            [](int) { return std::string("https://site.test/app/index.html"); },
            "AppAgent/1.0",
            [] { return false; },
            {},
            {},
            {},
            {},
            "search.test",
            {"https://site.test/app/"},
            "video.test",
            "www.video.test",
        },
        view, web};
    orbelle::app::HandoffRequests requests{queue,
                                           [](const orbelle::app::HttpRequest&) { return orbelle::app::HttpResponse{}; }};
    HandoffPage page;
    HandoffServices services;
    orbelle::ui::VideoHandoff handoff{session, picker, alerts, requests, page, services};

    // The network warnings' world.
    std::string wifi = "192.168.1.254";
    std::vector<std::string> probedFrom;
    std::function<void(bool)> pendingProbe;
    bool constrained = false;
    bool usingVpn = false;
    std::unique_ptr<orbelle::ui::NetworkWarnings> warnings = std::make_unique<orbelle::ui::NetworkWarnings>(
        controller, notifications,
        orbelle::ui::NetworkWarnings::Hooks{[this] { return wifi; },
                                            [this](const std::string& own, std::function<void(bool)> completion) {
                                                probedFrom.push_back(own);
                                                pendingProbe = std::move(completion);
                                            },
                                            [this] { return constrained; }, [this] { return usingVpn; },
                                            [this] { return navigator.topPage == orbelle::app::Page::Browser; }});
};

} // namespace screentest
