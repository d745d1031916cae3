// The whole graph below the views, as the composition root builds it, with
// fakes only at its edges: a found video from the page to the TV, and the
// one shutdown path over what the launch started.

#include "support/ApplicationGraphFixture.h"
#include "support/LogCapture.h"

#include "ui/cast/CastMessages.h"
#include "ui/cast/CastPicker.h"

namespace {

using graphtest::ApplicationGraphFixture;
using orbelle::app::FoundVideo;
using orbelle::ui::CastMessages;
using namespace std::chrono_literals;

class ApplicationGraphTest : public ApplicationGraphFixture {};

// The page's video goes to the TV as it was found; when it did not load,
// "try again" hands it out through the root's own stream proxy, the one the
// launch started.
TEST_F(ApplicationGraphTest, AFoundVideoReachesTheTvThenGoesAgainThroughTheRootsProxy) {
    launch();
    ASSERT_TRUE(root->proxy().running());
    auto tv = connectedTv();
    const std::string video = "http://10.77.0.1:8080/clips/a%20b.mp4";
    page.found = {{FoundVideo::Kind::Address, video, page.field, page.field, "row"}};

    root->videoHandoff()->pick(0);
    EXPECT_EQ(page.pageVideoStops, 1);
    EXPECT_EQ(handedOver(*tv), video);
    EXPECT_EQ(root->castSession().state().selectedVideo, 0);

    queue.advance(6s);
    ASSERT_EQ(alerts.top().tag, CastMessages::kLoadQuestion);
    alerts.answerTop(1);
    const std::string proxied = handedOver(*tv);
    const std::string through =
        ":" + std::to_string(root->proxy().port()) + "/dlnaproxy/10.77.0.1:8080/clips/a%20b.mp4";
    ASSERT_GT(proxied.size(), through.size());
    EXPECT_EQ(proxied.substr(proxied.size() - through.size()), through) << proxied;
}

// Without Wi-Fi the hand-off tells the user and the TV is sent nothing; the
// picker the root made reads the same edge.
TEST_F(ApplicationGraphTest, WithoutWifiTheFoundVideoStaysOnThePage) {
    launch();
    auto tv = connectedTv();
    wifi = "0.0.0.0";
    page.found = {{FoundVideo::Kind::Address, "http://10.77.0.1/a.mp4", page.field, "", "row"}};
    root->videoHandoff()->pick(0);
    settle(*tv);
    queue.advance(3s);
    EXPECT_TRUE(tv->calls().empty());
    const std::string notOnWifi = CastMessages::notOnWifi().title;
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.top().title, notOnWifi);
    alerts.answerTop(0);
    root->castPicker()->showNoCastDevice();
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.top().title, notOnWifi);
}

// The one shutdown path stops the servers the launch started and the cast
// went through; the root then goes with its workers and the TV's open
// answers.
TEST_F(ApplicationGraphTest, TheShutdownStopsWhatTheLaunchStarted) {
    orbelletest::LogCapture log;
    launch();
    auto tv = connectedTv();
    page.found = {{FoundVideo::Kind::Address, "http://10.77.0.1/a.mp4", page.field, "", "row"}};
    root->videoHandoff()->pick(0);
    EXPECT_EQ(handedOver(*tv), "http://10.77.0.1/a.mp4");
    ASSERT_TRUE(root->proxy().running());
    ASSERT_TRUE(root->webServer().running());

    delegate().shutdown();
    EXPECT_FALSE(root->proxy().running());
    EXPECT_FALSE(root->webServer().running());
    EXPECT_EQ(log.countEndingWith("proxy stopped"), 1u);
    EXPECT_EQ(log.countEndingWith("webserver stopped"), 1u);
    EXPECT_TRUE(root->castSession().state().isConnected);
}

} // namespace
