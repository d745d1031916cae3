// The page scripts' messages joined to a real browser screen on a fake web
// view: the state they change, the row, the frames bar and the skip-ad toast.

#include "ui/browser/FoundVideosController.h"

#include "app/base/AppSettings.h"
#include "app/base/NotificationCenter.h"
#include "support/FakeAlertPresenter.h"
#include "support/ManualMainQueue.h"
#include "support/TempFolder.h"
#include "ui/browser/BrowserController.h"
#include "ui/base/Toast.h"
#include "tests/support/FakeBrowserView.h"
#include "tests/support/FakeWebView.h"
#include "tests/support/RecordingToast.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace orbelle::ui;

using orbelletest::RecordingToast;

namespace {

constexpr char kPage[] = "http://origin.test/shows/episode.html";

class FoundVideosControllerTest : public ::testing::Test {
protected:
    FoundVideosControllerTest()
        : settings(folder.file("settings.ini"), folder.file("group.ini")),
          screen(BrowserController::Dependencies{queue, settings, notifications, alerts, [] { return nullptr; },
                                                 [](int) { return std::string("https://site.test/"); },
                                                 "AppAgent/1.0", [] { return false; }, {}, {}, {}, {},
                                                 "search.test", {}, "video.test", "www.video.test"},
                 view, web),
          found(screen, toast,
                PlaylistCapture(folder.path(),
                                [this](std::string_view path, std::string_view query) -> std::optional<std::string> {
                                    if (!serverRunning)
                                        return std::nullopt;
                                    return "http://10.0.0.2:8080" + std::string(path) + "?" + std::string(query);
                                }),
                FoundVideosController::RowView{[this](const FoundVideoRow::Content& c) { rows.push_back(c); },
                                               [] { return std::string(); }}) {
        web.address = kPage;
        web.pageTitle = "Episode";
        view.address = kPage;
        screen.setPageVideosDropped([this] { found.reloadRow(); });
        screen.start();
    }

    void post(const std::string& name, const ScriptValue& body) { found.handleMessage(name, body); }
    std::string fileText(const std::string& name) const {
        std::ifstream in(folder.file(name));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    orbelletest::TempFolder folder{"found-videos"};
    orbelletest::ManualMainQueue queue;
    orbelle::app::AppSettings settings;
    orbelle::app::NotificationCenter notifications;
    orbelletest::FakeAlertPresenter alerts;
    orbelletest::FakeBrowserView view;
    orbelletest::FakeWebView web;
    BrowserController screen;
    RecordingToast toast;
    bool serverRunning = true;
    std::vector<FoundVideoRow::Content> rows;
    FoundVideosController found;
};

TEST_F(FoundVideosControllerTest, FoundVideoIsOfferedUnderItsAbsoluteAddressAndANewPageDropsIt) {
    screen.state().cast.selectedVideo = 3;
    screen.state().cast.selectedVideoCopy = 3;
    post("didFetchTableOfContents", ScriptValue::array({"clip.webm"}));

    ASSERT_EQ(screen.state().movieList, std::vector<std::string>{"clip.webm"});
    EXPECT_EQ(screen.state().cast.selectedVideo, -1);
    EXPECT_EQ(screen.state().cast.selectedVideoCopy, -1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.back().text, "Tap here to cast video:");
    EXPECT_EQ(rows.back().detail, "http://origin.test/shows/clip.webm");
    EXPECT_EQ(found.firstVideoAddress(), "http://origin.test/shows/clip.webm");

    web.events().loadingChanged(true);
    EXPECT_FALSE(screen.state().movieList);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.back().text, "No Videolink found to cast!");
}

TEST_F(FoundVideosControllerTest, PlaylistBuiltInScriptIsWrittenAndPlayedFromTheWebServer) {
    screen.state().cast.tryProxy = screen.state().cast.tryHls = true;
    post("playVideo", ScriptValue::text("#EXTM3U\nsegment.ts\n"));

    EXPECT_EQ(fileText("blob.m3u8"), "#EXTM3U\nsegment.ts\n");
    ASSERT_TRUE(screen.state().playerUrl);
    EXPECT_EQ(screen.state().playerUrl->rfind("http://10.0.0.2:8080/blob.m3u8?", 0), 0u);
    EXPECT_EQ(screen.state().movieList, std::vector<std::string>{*screen.state().playerUrl});
    EXPECT_FALSE(screen.state().cast.tryProxy);
    EXPECT_FALSE(screen.state().cast.tryHls);
    EXPECT_EQ(rows.back().detail, "Blob Video");
}

TEST_F(FoundVideosControllerTest, FramesBarShowsWhileThePageHasPlayerFrames) {
    post("iframes", ScriptValue::array({"http://player.test/embed/1"}));
    EXPECT_TRUE(view.framesButtonVisible);
    EXPECT_EQ(screen.state().iframeList, std::vector<std::string>{"http://player.test/embed/1"});
}

TEST_F(FoundVideosControllerTest, SkipAdToastRelaysTheFrameTokenWhenTappedAndShowsOnceAtATime) {
    post("showAdtoast", ScriptValue::other({{"frame", "f-7"}}));
    post("showAdtoast", ScriptValue::other({{"frame", "f-8"}}));
    ASSERT_EQ(toast.shown.size(), 1u);
    EXPECT_TRUE(toast.shown[0].black);
    EXPECT_EQ(toast.shown[0].seconds, SkipAdPrompt::kToastSeconds);
    EXPECT_TRUE(screen.state().isShowingToast);

    toast.completions[0](true);
    EXPECT_FALSE(screen.state().isShowingToast);
    ASSERT_EQ(web.calls.size(), 1u);
    EXPECT_EQ(web.calls[0].body, "quennetSkipAd(frame);");
    EXPECT_EQ(web.calls[0].arguments.at("frame"), ScriptArgument(std::string("f-7")));

    post("showAdtoast", ScriptValue::other({{"frame", "f-9"}}));
    EXPECT_EQ(toast.shown.size(), 2u);
}

} // namespace
