#pragma once

// The application's graph as the program builds it below the views, without
// GTK or a display: the real composition root (its services, the delegate
// over them, the stream proxy and the web server, the cast
// session, the hand-off requests, the device picker, the hand-off and the
// media controls, the local-media controller and its services, the
// settings and menu controllers), launched by a shell without windows on a
// manual main queue. Fakes stand only at the edges: the window, the alert
// presenter, the browser page as the hand-off sees it, the playback bar's
// and the local-media grid's views, the machine's Wi-Fi address, the player
// stack (nothing leaves the process) and the TVs.
//
// A test that calls attachBrowserAtLaunch() first has the window's opening
// make the browser screen instead, as the program does: the root's own
// controllers, picker, hand-off and media controls over fakes of the page's
// views (its view, web views, toast, rule store, row, subtitle).

#include "app/cast/FoundVideo.h"
#include "app/shell/AppDelegate.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeAppShell.h"
#include "support/FakeBrowserView.h"
#include "support/FakeBrowserScreen.h"
#include "support/FakeRemotePlayer.h"
#include "support/FakeTidePlay.h"
#include "support/FakeWebView.h"
#include "support/ManualMainQueue.h"
#include "support/RecordingToast.h"
#include "support/TempFolder.h"
#include "app/base/AppSettings.h"
#include "app/network/NetInfo.h"
#include "ui/browser/navigation/ContentRuleStore.h"
#include "ui/browser/found/FoundVideoRow.h"
#include "ui/cast/MediaControls.h"
#include "ui/cast/PlaybackBar.h"
#include "ui/cast/VideoHandoff.h"
#include "ui/base/ActivityOverlay.h"
#include "ui/bookmarks/BookmarksView.h"
#include "ui/intro/IntroView.h"
#include "ui/localmedia/LocalMediaView.h"
#include "ui/shell/BrowserWiring.h"
#include "ui/shell/CastWiring.h"
#include "ui/shell/CompositionRoot.h"
#include "ui/shell/LocalMediaWiring.h"
#include "ui/shell/MenuWiring.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace graphtest {

// The browser page as the hand-off sees it: the found videos the test puts
// there.
class FoundVideosPage final : public orbelle::ui::VideoHandoff::Page {
public:
    std::vector<orbelle::app::FoundVideo> foundVideos() override { return found; }
    std::string fieldText() override { return field; }
    void stopPageVideo() override { ++pageVideoStops; }
    void reloadList() override {}
    void selectFirstRow() override {}
    void removeActivityOverlay() override {}
    bool framesButtonHidden() override { return true; }
    void reloadPage() override {}
    void openFrameList() override {}
    // The page built no playlist here.
    orbelle::app::ServingLease serveCapture(const orbelle::app::FoundVideo&) override { return {}; }

    std::vector<orbelle::app::FoundVideo> found;
    std::string field = "http://10.77.0.1:8080/dir/page.html";
    int pageVideoStops = 0;
};

// The playback bar as drawn: its arrangement and shown state.
class PlaybackBarViewRecord final : public orbelle::ui::PlaybackBar::View {
public:
    void setArrangement(orbelle::ui::PlaybackBar::Arrangement value) override { arrangement = value; }
    void setEnabled(const orbelle::ui::PlaybackBar::Enabled&) override {}
    void setCurrentTime(const std::string&) override {}
    void setTotalTime(const std::string&) override {}
    void setSliderValue(double) override {}

    std::optional<orbelle::ui::PlaybackBar::Arrangement> arrangement;
    bool shown = false;
};

// The local-media grid as drawn: only what a graph test reads.
class LocalMediaViewRecord final : public orbelle::ui::LocalMediaView {
public:
    void setTitle(const std::string& text) override { title = text; }
    void reloadAll() override {}
    void reloadCell(std::size_t) override {}
    void setProgress(double) override {}
    void setBusy(bool) override {}
    void setCellSize(int) override {}
    void setEmptyFolder(const std::optional<orbelle::ui::EmptyFolder>&) override {}
    void showItemSheet(const std::vector<std::string>&) override {}
    void showPicker() override {}
    void playLocal(const std::string&) override {}

    std::string title;
};

// The web views' rule store: what the content rules asked of it, answered
// never (no engine compiles here).
class RuleStoreRecord final : public orbelle::ui::ContentRuleStore {
public:
    std::optional<std::string> storedDigest(const std::string&) const override { return std::nullopt; }
    void load(const std::string& identifier, Ready) override { requests.push_back("load " + identifier); }
    void compile(const std::string& identifier, const std::string&, const std::string&, Ready) override {
        requests.push_back("compile " + identifier);
    }
    void install(const CompiledList&) override { requests.push_back("install"); }
    void removeAllInstalled() override { requests.push_back("remove all"); }

    std::vector<std::string> requests;
};

// The browser page's edges as the toolkit would draw them.
struct BrowserPageRecord {
    orbelletest::FakeBrowserView view;
    orbelletest::FakeWebView web;
    orbelletest::RecordingToast toast;
    RuleStoreRecord rules;
    std::vector<orbelle::ui::FoundVideoRow::Content> rows;
    std::string shownDetail;
    std::vector<orbelletest::FakeWebView*> popups;
    std::vector<std::string> openedExternally;
    // The header's subtitle.
    std::optional<std::string> connectedTv;
    int activityHides = 0;
    bool rowShown = false;
};

// A bookmarks screen as drawn: the rows it shows, and whether it was closed.
class BookmarksViewRecord final : public orbelle::ui::BookmarksView {
public:
    void setBar(const orbelle::ui::BookmarksBar&) override {}
    void showRows(const std::vector<orbelle::ui::BookmarkRow>& shown) override { rows = shown; }
    void removeRow(std::size_t index) override { rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index)); }
    void dismiss(bool) override { ++dismissals; }

    std::vector<orbelle::ui::BookmarkRow> rows;
    int dismissals = 0;
};

// The introduction as drawn; closing it is over at once.
class IntroViewRecord final : public orbelle::ui::IntroView {
public:
    void showSlides(const std::vector<orbelle::ui::IntroSlide>& shown) override { slides = shown.size(); }
    void setButtonTitle(const std::string& title) override { button = title; }
    void pageTo(std::size_t) override {}
    void dismiss(std::function<void()> whenGone) override {
        gone = true;
        whenGone();
    }

    std::size_t slides = 0;
    std::string button;
    bool gone = false;
};

class NoActivityOverlay final : public orbelle::ui::ActivityOverlay {
public:
    void show() override {}
    void hide() override {}
};

class ApplicationGraphFixture : public ::testing::Test {
protected:
    static constexpr char kWifi[] = "192.168.5.20";

    // `adjust` changes the root's options before it is built (its seams).
    explicit ApplicationGraphFixture(std::function<void(orbelle::ui::CompositionRoot::Options&)> adjust = {}) {
        orbelle::ui::CompositionRoot::Options options;
        options.version = "2.5";
        options.tidePlay = tidePlay;
        if (adjust)
            adjust(options);
        // The splash picture the program's bundle would give (a test
        // program has no bundle).
        std::filesystem::create_directories(folder.file("cache"));
        std::ofstream(folder.file("cache/splash.jpg")) << "JPEG";
        root = std::make_unique<orbelle::ui::CompositionRoot>(
            orbelle::ui::CompositionRoot::Edges{queue, [this] { return wifi; }, [this] { return interfaces; }},
            orbelle::app::AppPaths(folder.file("config"), folder.file("data"), folder.file("cache"),
                                   folder.file("state")),
            options);
        root->castWiring().attachCastScreens({alerts, page, [] { return true; }, [this] { ++settingsOpened; }});
        root->castWiring().attachMediaViews(
            {barView, [this](bool shown) { barView.shown = shown; }, [](bool) {}, [] {}, [] {}});
        root->menuWiring().attachMenuScreens({shell.navigator, alerts, shell.inhibitor});
        root->localMediaWiring().attachLocalMedia({localMediaView, alerts});
        // The browser screen's router, for the events the hand-off answers.
        root->castSession().setEventHandler([this](const orbelle::app::CastEvent& event) {
            using Kind = orbelle::app::CastEvent::Kind;
            if (event.kind == Kind::LoadQuestion)
                root->castWiring().videoHandoff()->showLoadQuestion();
            else if (event.kind == Kind::QuestionWithdrawn)
                root->castWiring().videoHandoff()->withdrawLoadQuestion();
            else if (event.kind == Kind::RetryCast)
                root->castWiring().videoHandoff()->retryCast();
            else if (event.kind == Kind::LoadFailed)
                root->castWiring().videoHandoff()->showLoadFailed();
        });
    }
    ~ApplicationGraphFixture() override {
        root->browserWiring().detachBrowserScreen();
        root->setBrowserScreen(nullptr);
        root->castSession().setEventHandler({});
        root->localMediaWiring().detachLocalMedia();
        root->menuWiring().detachMenuScreens();
        root->castWiring().detachCastScreens();
        root->castWiring().detachMediaViews();
        queue.close();
        for (auto& tv : tvs)
            tv->abandonOpenTasks();
        root.reset();
    }

    orbelle::app::AppDelegate& delegate() { return root->delegate(); }
    void launch() { ASSERT_TRUE(delegate().launch(shell)); }

    // The launch's opening of the window attaches the browser screen over
    // `browserPage` and starts it (the intro already done), in place of the
    // page, the playback bar and the event handler above.
    void attachBrowserAtLaunch() {
        root->settings().setBool(orbelle::app::setting::kShowIntroDone, true);
        shell.opening = [this] {
            BrowserPageRecord& edges = browserPage;
            root->browserWiring().attachBrowserScreen(orbelle::ui::BrowserWiring::BrowserScreen{
                alerts,
                edges.view,
                edges.web,
                edges.toast,
                edges.rules,
                [](const std::string&) { return std::optional<std::string>(); },
                {[&edges](const orbelle::ui::FoundVideoRow::Content& content) {
                     edges.rows.push_back(content);
                     if (content.detail)
                         edges.shownDetail = *content.detail;
                 },
                 [&edges] { return edges.shownDetail; }},
                [&edges]() -> std::unique_ptr<orbelle::ui::WebView> {
                    auto made = std::make_unique<orbelletest::FakeWebView>();
                    edges.popups.push_back(made.get());
                    return made;
                },
                [&edges] { ++edges.activityHides; },
                [this] { return browserOnTop(); },
                [&edges](const std::string& uri) {
                    edges.openedExternally.push_back(uri);
                    return true;
                },
                [&edges](const std::optional<std::string>& tv) { edges.connectedTv = tv; },
                {barView, [this](bool shown) { barView.shown = shown; },
                 [&edges](bool shown) { edges.rowShown = shown; }, [] {}, [] {}},
            });
            root->browserWiring().startBrowserScreen();
        };
    }

    void settle(orbelletest::FakeRemotePlayer& tv) {
        while (tv.completeAll() > 0)
            queue.runPending();
    }
    // A TV found by the player search at these addresses and connected;
    // the TV keeps its media.
    std::shared_ptr<orbelletest::FakeRemotePlayer> connectedTv(std::vector<std::string> addresses = {"10.77.0.2"}) {
        auto tv = std::make_shared<orbelletest::FakeRemotePlayer>("uuid-tv", "Living room");
        tv->setAddresses(std::move(addresses));
        tvs.push_back(tv);
        tv->setStatus(tideplay::MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD));
        tv->setMediaInfo(tideplay::MediaPlayerInfo("", "{\"title\":\"Orbelle\"}", ""));
        std::thread([&] { root->castSession().discoveryListener()->deviceDiscovered(tv); }).join();
        queue.runPending();
        root->castSession().selectDevice(0);
        settle(*tv);
        queue.advance(std::chrono::seconds(2));
        settle(*tv);
        EXPECT_TRUE(root->castSession().state().isConnected);
        tv->clearCalls();
        return tv;
    }
    // Stop, the pause, then the new source: the address the TV was given
    // last.
    std::string handedOver(orbelletest::FakeRemotePlayer& tv) {
        settle(tv);
        queue.advance(std::chrono::seconds(2));
        settle(tv);
        const auto calls = tv.calls();
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->rfind("setMediaSource ", 0) == 0)
                return it->substr(15, it->find(' ', 15) - 15);
        return "nothing";
    }

    orbelletest::TempFolder folder{"orbelle-graph"};
    orbelletest::ManualMainQueue queue;
    std::shared_ptr<orbelletest::FakeTidePlay> tidePlay = std::make_shared<orbelletest::FakeTidePlay>();
    std::string wifi = kWifi;
    // Every interface's address, as the device report lists them.
    std::optional<orbelle::app::NetInfo::Addresses> interfaces =
        orbelle::app::NetInfo::Addresses{{"eth0/ipv4", kWifi}, {"eth0/ipv6", "fd00::20"}};
    orbelletest::FakeAppShell shell;
    orbelletest::FakeAlertPresenter alerts;
    FoundVideosPage page;
    BrowserPageRecord browserPage;
    PlaybackBarViewRecord barView;
    LocalMediaViewRecord localMediaView;
    int settingsOpened = 0;
    // The browser screen's question whether it is the side menu's top screen.
    std::function<bool()> browserOnTop = [] { return true; };
    std::vector<std::shared_ptr<orbelletest::FakeRemotePlayer>> tvs;
    std::unique_ptr<orbelle::ui::CompositionRoot> root;

    // The bookmarks, introduction and related-apps screens' edges.
    // The browser screen as the root knows it (registered by
    // showBrowser).
    void showBrowser() { root->setBrowserScreen(&browser); }
    orbelletest::FakeBrowserScreen browser;
    NoActivityOverlay overlay;
};

} // namespace graphtest
