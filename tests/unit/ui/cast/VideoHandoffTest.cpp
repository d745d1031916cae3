// The hand-off from a pick to the TV: addresses, decisions, the quality
// choice, the load question and its retries. A real session, the real
// proxy-address rule and request worker; fake TV, page and HTTP answers.

#include "tests/support/CastFixture.h"
#include "tests/support/TestPlacement.h"

#include "app/cast/HandoffRequests.h"
#include "app/cast/VideoAddress.h"
#include "streaming/OriginGrants.h"
#include "streaming/ProxyTarget.h"
#include "ui/cast/CastMessages.h"
#include "ui/cast/VideoHandoff.h"

#include <condition_variable>
#include <map>
#include <mutex>

namespace {

using orbelle::app::HttpRequest;
using orbelle::app::HttpResponse;
using orbelle::ui::CastMessages;
using namespace std::chrono_literals;

// The page's found videos, made as the page-message router makes them.
class FakePage : public orbelle::ui::VideoHandoff::Page {
public:
    std::vector<std::string> videos;
    std::string page = "http://10.77.0.1:8080/dir/page.html";
    std::string field = "http://10.77.0.1:8080/dir/page.html";
    std::string referer;
    bool framesHidden = true;
    int pageVideoStops = 0;

    std::vector<orbelle::app::FoundVideo> foundVideos() override {
        std::vector<orbelle::app::FoundVideo> found;
        for (const auto& reported : videos) {
            const std::string address = orbelle::app::VideoAddress::absolute(reported, page, field);
            found.push_back({orbelle::app::FoundVideo::Kind::Address, address, page, referer, "row " + address});
        }
        return found;
    }
    std::string fieldText() override { return field; }
    void stopPageVideo() override { ++pageVideoStops; }
    void reloadList() override {}
    void selectFirstRow() override {}
    void removeActivityOverlay() override {}
    bool framesButtonHidden() override { return framesHidden; }
    void reloadPage() override {}
    void openFrameList() override {}
    // The page built no playlist here.
    orbelle::app::ServingLease serveCapture(const orbelle::app::FoundVideo&) override { return {}; }
};

class FakeServices : public orbelle::ui::VideoHandoff::Services {
public:
    // One hand-out of the proxy: the origin and what its relays present.
    struct HandOut {
        std::string origin;
        std::string referer;
        std::string userAgent;
        bool operator==(const HandOut&) const = default;
    };

    // A grant of the proxy to the TV: the page and video it was asked for.
    struct Grant {
        std::string page;
        std::string video;
        std::vector<std::string> tvAddresses;
        bool ended = false;
    };

    std::string wifi = "192.168.5.20";
    std::vector<HandOut> handOuts;
    // This computer's addresses, beside its loopback; the proxy's own rules.
    std::vector<std::string> own = {"192.168.5.20"};
    std::vector<Grant> grants;

    std::string wifiAddress() override { return wifi; }
    std::string proxyAddress(const std::string& origin, bool escapeSlashes, const std::string& referer,
                             const std::string& userAgent) override {
        using orbelle::streaming::SlashEncoding;
        handOuts.push_back({origin, referer, userAgent});
        return orbelle::streaming::ProxyTarget::proxyAddress(origin, "192.168.5.20", 9000,
                                                             escapeSlashes ? SlashEncoding::Escaped
                                                                           : SlashEncoding::Kept)
            .value_or("");
    }
    orbelle::app::ServingLease relayPageOrigin(const std::string& page, const std::string& video,
                                               const std::vector<std::string>& tvAddresses) override {
        using orbelle::streaming::OriginGrants;
        const auto origin = OriginGrants::pageOrigin(page, own);
        if (!origin || orbelle::streaming::ProxyTarget::originOf(video) != origin || tvAddresses.empty())
            return {};
        grants.push_back({page, video, tvAddresses});
        return orbelle::app::ServingLease([this, index = grants.size() - 1] { grants[index].ended = true; });
    }
    // The program's own web server on this computer passes without one.
    bool needsGrant(const std::string& address) override {
        return orbelle::streaming::OriginGrants::namesThisMachine(address, own) &&
               orbelle::streaming::ProxyTarget::originOf(address) !=
                   orbelle::streaming::Origin{"http", "192.168.5.20", 1};
    }
    std::string mobileUserAgent() override { return "mobile agent"; }
    void reportVideo(const orbelle::app::FoundVideo& video, std::function<void(bool)> done) override {
        reported.push_back(video);
        done(true);
    }
    std::vector<orbelle::app::FoundVideo> reported;
};

// HTTP answers by URL, from the request worker; held back while `hold`.
class FakeWeb {
public:
    HttpResponse fetch(const HttpRequest& request) {
        std::unique_lock lock(mutex_);
        sent_.push_back(request);
        released_.wait(lock, [this] { return !hold_; });
        const auto it = answers_.find(request.url);
        return it == answers_.end() ? HttpResponse{} : it->second;
    }
    void answer(const std::string& url, const std::string& type, const std::string& body = {}) {
        std::lock_guard lock(mutex_);
        HttpResponse response;
        response.outcome = HttpResponse::Outcome::Ok;
        response.status = 200;
        response.contentType = type;
        response.body = body;
        answers_[url] = response;
    }
    void hold(bool on) {
        std::lock_guard lock(mutex_);
        hold_ = on;
        released_.notify_all();
    }
    std::vector<HttpRequest> sent() {
        std::lock_guard lock(mutex_);
        return sent_;
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool hold_ = false;
    std::map<std::string, HttpResponse> answers_;
    std::vector<HttpRequest> sent_;
};

class VideoHandoffTest : public casttest::CastFixture {
protected:
    VideoHandoffTest() {
        hosts.proxySuffixes = {"cdn.example"};
        hosts.mediaHostSuffix = "media.example";
        hosts.videoSitePagePrefix = "https://m.site.example/";
        hosts.manifestPrefix = "https://manifest.site.example/hls";
        session.setEventHandler([this](const orbelle::app::CastEvent& event) {
            using Kind = orbelle::app::CastEvent::Kind;
            if (event.kind == Kind::LoadQuestion)
                handoff->showLoadQuestion();
            else if (event.kind == Kind::QuestionWithdrawn)
                handoff->withdrawLoadQuestion();
            else if (event.kind == Kind::RetryCast)
                handoff->retryCast();
            else if (event.kind == Kind::LoadFailed)
                handoff->showLoadFailed();
        });
        handoff = std::make_unique<orbelle::ui::VideoHandoff>(session, picker, alerts, requests, page, services,
                                                              hosts);
    }
    ~VideoHandoffTest() override { web.hold(false); }

    // Runs the main queue until the hand-off's requests answered.
    void waitForRequests() {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (handoff->inProgress() && std::chrono::steady_clock::now() < deadline) {
            queue.runPending();
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_FALSE(handoff->inProgress());
    }
    // Stop, 2 s, set: the address the TV got.
    std::string handedOver(orbelletest::FakeRemotePlayer& tv) {
        waitForRequests();
        settle(tv);
        queue.advance(2s);
        const auto calls = tv.calls();
        settle(tv);
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->rfind("setMediaSource ", 0) == 0)
                return it->substr(15, it->find(' ', 15) - 15);
        return "nothing";
    }
    // A TV playing the page's a.mp4, the load question answered yes, its
    // calls cleared.
    std::shared_ptr<orbelletest::FakeRemotePlayer> playingTheFirstVideo() {
        auto tv = connected();
        page.videos = {"http://10.77.0.1/a.mp4"};
        handoff->pick(page.foundVideos()[0]);
        handedOver(*tv);
        tv->push(tideplay::MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD), 1000);
        queue.runPending();
        settle(*tv);
        queue.advance(6s);
        alerts.answerTop(0);
        tv->clearCalls();
        return tv;
    }
    // The load question 6 s later, answered.
    void answerLoadQuestion(int button) {
        queue.advance(6s);
        ASSERT_EQ(alerts.top().tag, CastMessages::kLoadQuestion);
        alerts.answerTop(button);
    }

    FakeWeb web;
    orbelle::app::HandoffRequests requests{queue, [this](const HttpRequest& r) { return web.fetch(r); },
                                           orbelletest::TestPlacement{{}, {}, {"192.168.5.20"}}.placement()};
    FakePage page;
    FakeServices services;
    orbelle::app::product::VideoHosts hosts;
    std::unique_ptr<orbelle::ui::VideoHandoff> handoff;
};

TEST_F(VideoHandoffTest, ARelativeMp4GoesStraightToTheTvWithItsMetadata) {
    auto tv = connected();
    page.videos = {"clips/a.mp4"};
    handoff->pick(page.foundVideos()[0]);
    EXPECT_EQ(page.pageVideoStops, 1);
    EXPECT_EQ(tv->calls(), std::vector<std::string>{"stop"});
    settle(*tv);
    queue.advance(1999ms);
    EXPECT_EQ(tv->calls().size(), 1u);
    queue.advance(1ms);
    EXPECT_EQ(tv->calls().back(),
              "setMediaSource http://10.77.0.1:8080/dir/clips/a.mp4 "
              "{\"description\":\"row http://10.77.0.1:8080/dir/clips/a.mp4\",\"noreplay\":true,"
              "\"title\":\"http://10.77.0.1\"} 1 0");
    EXPECT_TRUE(web.sent().empty());
    EXPECT_TRUE(orbelle::app::CastRecord::marks(session.state().record, page.foundVideos()[0]));
}

TEST_F(VideoHandoffTest, NoAnswersClimbTheLadderToTheFailureAlert) {
    struct Case {
        const char* name;
        std::string video;
        std::vector<std::string> casts;
    };
    const Case cases[] = {
        {"decided direct",
         "http://10.77.0.1:8080/v.mp4",
         {"http://10.77.0.1:8080/v.mp4", "http://192.168.5.20:9000/dlnaproxy/10.77.0.1:8080/v.mp4",
          "http://192.168.5.20:9000/dlnaproxy/10.77.0.1:8080/v.mp4"}},
        {"decided through the proxy",
         "https://a.cdn.example/v.mp4",
         {"http://192.168.5.20:9000/dlnaproxys/a.cdn.example/v.mp4",
          "http://192.168.5.20:9000/dlnaproxys/a.cdn.example/v.mp4"}},
        {"the program's own web server",
         "http://192.168.5.20:1/tmp/clip.mp4",
         {"http://192.168.5.20:1/tmp/clip.mp4", "http://192.168.5.20:9000/dlnaproxy/192.168.5.20:1/tmp/clip.mp4",
          "http://192.168.5.20:9000/dlnaproxy/192.168.5.20:1/tmp/clip.mp4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto tv = connected();
        page.videos = {c.video};
        handoff->pick(page.foundVideos()[0]);
        for (std::size_t i = 0; i < c.casts.size(); ++i) {
            EXPECT_EQ(handedOver(*tv), c.casts[i]) << "try " << i;
            answerLoadQuestion(1);
        }
        EXPECT_EQ(alerts.top().tag, CastMessages::kLoadFailed);
        EXPECT_EQ(session.retryRung(), orbelle::app::HandoffRung{});
        alerts.answerTop(0);
        session.doDisconnect();
        settle(*tv);
    }
}

// The TV's own error for each try answers the load question: the same
// rungs as "No", one after another, and no question.
TEST_F(VideoHandoffTest, TheTvsErrorClimbsTheLadderWithoutTheQuestion) {
    auto tv = connected();
    page.videos = {"http://10.77.0.1:8080/missing.mp4"};
    handoff->pick(page.foundVideos()[0]);
    const std::vector<std::string> casts = {"http://10.77.0.1:8080/missing.mp4",
                                            "http://192.168.5.20:9000/dlnaproxy/10.77.0.1:8080/missing.mp4",
                                            "http://192.168.5.20:9000/dlnaproxy/10.77.0.1:8080/missing.mp4"};
    for (std::size_t i = 0; i < casts.size(); ++i) {
        EXPECT_EQ(handedOver(*tv), casts[i]) << "try " << i;
        tv->push(tideplay::MediaPlayerStatus(tideplay::PREPARING_MEDIA, tideplay::GOOD), 0);
        tv->push(tideplay::MediaPlayerStatus(tideplay::ERROR, tideplay::ERROR_CONTENT), 0);
        queue.runPending();
        settle(*tv);
    }
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.top().tag, CastMessages::kLoadFailed);
    queue.advance(10s);
    for (const auto& shown : alerts.history())
        EXPECT_NE(shown.tag, CastMessages::kLoadQuestion);
    // "Report Video" hands the support mail over with the video and its page.
    alerts.answerTop(1);
    ASSERT_EQ(services.reported.size(), 1u);
    EXPECT_EQ(services.reported[0], page.foundVideos()[0]);
    EXPECT_EQ(alerts.top().title, "Thank you!");
}

// A page the user opened on this computer has its own origin relayed to
// the TV being cast to, for as long as the TV has the video: the TV is
// never handed this computer's loopback (its own to it), and a page on the
// machine's LAN address goes straight first, as any other.
TEST_F(VideoHandoffTest, APageOnThisComputerHasItsOriginRelayedToTheTvWhileItHasTheVideo) {
    struct Case {
        const char* page;
        const char* video;
        // The hand-overs of the ladder, and which of them went under a grant.
        std::vector<std::string> casts;
        std::vector<bool> granted;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8000/dir/page.html",
         "clips/a.mp4",
         {"http://192.168.5.20:9000/dlnaproxy/127.0.0.1:8000/dir/clips/a.mp4",
          "http://192.168.5.20:9000/dlnaproxy/127.0.0.1:8000/dir/clips/a.mp4"},
         {true, true}},
        {"http://localhost:8000/live/", "index.m3u8",
         {"http://192.168.5.20:9000/dlnaproxy/localhost:8000/live/index.m3u8",
          "http://192.168.5.20:9000/dlnaproxy/localhost:8000/live/index.m3u8"},
         {true, true}},
        {"http://192.168.5.20:8000/page.html",
         "/v.mp4",
         {"http://192.168.5.20:8000/v.mp4", "http://192.168.5.20:9000/dlnaproxy/192.168.5.20:8000/v.mp4",
          "http://192.168.5.20:9000/dlnaproxy/192.168.5.20:8000/v.mp4"},
         {false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        services.grants.clear();
        page.page = page.field = c.page;
        auto tv = connected();
        tv->setAddresses({"192.168.5.30"});
        page.videos = {c.video};
        const auto video = page.foundVideos()[0];
        handoff->pick(video);
        std::size_t grants = 0;
        for (std::size_t i = 0; i < c.casts.size(); ++i) {
            EXPECT_EQ(handedOver(*tv), c.casts[i]) << "try " << i;
            // The TV given the next try has the last one's grant no more.
            for (std::size_t g = 0; g + 1 < services.grants.size(); ++g)
                EXPECT_TRUE(services.grants[g].ended) << "try " << i;
            grants += c.granted[i] ? 1 : 0;
            ASSERT_EQ(services.grants.size(), grants) << "try " << i;
            if (c.granted[i]) {
                EXPECT_EQ(services.grants.back().page, c.page);
                EXPECT_EQ(services.grants.back().video, video.address);
                EXPECT_EQ(services.grants.back().tvAddresses, std::vector<std::string>{"192.168.5.30"});
                EXPECT_FALSE(services.grants.back().ended);
            }
            answerLoadQuestion(1);
        }
        EXPECT_EQ(alerts.top().tag, CastMessages::kLoadFailed);
        EXPECT_EQ(alerts.top().buttons.size(), 2u) << "the site's load failure";
        alerts.answerTop(0);
        // The TV still has the last try until it is given something else,
        // stopped or disconnected.
        EXPECT_FALSE(services.grants.back().ended);
        session.doDisconnect();
        settle(*tv);
        EXPECT_TRUE(services.grants.back().ended);
        for (const auto& call : tv->calls())
            EXPECT_EQ(call.find("setMediaSource http://127."), std::string::npos) << call;
    }

    // Stopping the cast ends it too.
    services.grants.clear();
    page.page = page.field = cases[0].page;
    auto tv = connected();
    tv->setAddresses({"192.168.5.30"});
    page.videos = {cases[0].video};
    handoff->pick(page.foundVideos()[0]);
    EXPECT_EQ(handedOver(*tv), cases[0].casts[0]);
    ASSERT_EQ(services.grants.size(), 1u);
    session.stopCastMedia();
    EXPECT_TRUE(services.grants[0].ended);
}

// A video on this computer that is not on its page's own origin is relayed
// to no TV: nothing is handed over (on a page's LAN address, after the
// try straight to the TV), and the load failure says why.
TEST_F(VideoHandoffTest, AVideoOfThisComputerOffItsPagesOriginGoesNowhereAndTheAlertSaysWhy) {
    struct Case {
        const char* page;
        const char* video;
        std::vector<std::string> castsFirst;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8000/page.html", "http://127.0.0.1:9001/a.mp4", {}},
        {"http://127.0.0.1:8000/page.html", "http://localhost:8000/a.mp4", {}},
        {"https://127.0.0.1:8000/page.html", "http://127.0.0.1:8000/a.mp4", {}},
        {"http://169.254.1.5/page.html", "http://127.0.0.1/a.mp4", {}},
        {"http://192.168.5.20:8000/page.html", "http://192.168.5.20:9001/a.mp4", {"http://192.168.5.20:9001/a.mp4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.video);
        services.grants.clear();
        page.page = page.field = c.page;
        auto tv = connected();
        tv->setAddresses({"192.168.5.30"});
        page.videos = {c.video};
        handoff->pick(page.foundVideos()[0]);
        for (const auto& cast : c.castsFirst) {
            EXPECT_EQ(handedOver(*tv), cast);
            answerLoadQuestion(1);
        }
        settle(*tv);
        queue.advance(2s);
        for (const auto& call : tv->calls())
            EXPECT_EQ(call.find("dlnaproxy"), std::string::npos) << call;
        const auto calls = tv->calls();
        EXPECT_EQ(static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(),
                                                         [](const std::string& call) {
                                                             return call.starts_with("setMediaSource ");
                                                         })),
                  c.castsFirst.size());
        EXPECT_TRUE(services.grants.empty());
        ASSERT_EQ(alerts.top().tag, CastMessages::kLoadFailed);
        EXPECT_EQ(alerts.top().title, "Video loading failed");
        EXPECT_NE(alerts.top().message.find("served by this computer, but from another address"), std::string::npos)
            << alerts.top().message;
        EXPECT_EQ(alerts.top().buttons, std::vector<std::string>{"OK"});
        alerts.answerTop(0);
        // Picking is free again.
        EXPECT_FALSE(session.state().pendingUpdate);
        EXPECT_FALSE(handoff->inProgress());
        session.doDisconnect();
        settle(*tv);
    }
}

TEST_F(VideoHandoffTest, AMasterWithVariantsAsksForQuality) {
    const std::string master = "http://10.78.0.2/s/index.m3u8";
    web.answer(master, "application/x-mpegurl",
               "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720\nhi/720.m3u8\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\nlo/360.m3u8\n");
    page.referer = "http://10.77.0.1:8080/dir/page.html";
    struct Case {
        int button;
        std::string cast;
    };
    const Case cases[] = {
        {0, master},
        {1, "http://10.78.0.2/s/lo/360.m3u8"},
        {2, "http://10.78.0.2/s/hi/720.m3u8"},
        {3, "http://192.168.5.20:9000/dlnaproxy/10.78.0.2/s/index.m3u8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        auto tv = connected();
        ASSERT_FALSE(session.retryRung().throughProxy); // the disconnect cleared Expert 3's
        page.videos = {master};
        handoff->pick(page.foundVideos()[0]);
        waitForRequests();
        ASSERT_EQ(alerts.top().tag, CastMessages::kQuality);
        EXPECT_EQ(alerts.top().buttons, (std::vector<std::string>{"Adaptive quality", "640x360 (0.80 Mbps)",
                                                                  "1280x720 (2.00 Mbps)", "Expert 3"}));
        alerts.answerTop(c.button);
        EXPECT_EQ(handedOver(*tv), c.cast);
        session.doDisconnect();
        settle(*tv);
    }
    const HttpRequest read = web.sent().front();
    EXPECT_EQ(read.url, master);
    EXPECT_EQ(read.userAgent, "mobile agent");
    EXPECT_EQ(read.referer, "http://10.77.0.1:8080/dir/page.html");
    EXPECT_EQ(read.range, "");
    // "Expert 3" handed the master out with the page's referer and the agent.
    EXPECT_EQ(services.handOuts,
              (std::vector<FakeServices::HandOut>{{master, "http://10.77.0.1:8080/dir/page.html", "mobile agent"}}));
}

// A page and its master on this computer's LAN address: the variants on the
// master's own origin go to the TV as the master would, each pick its own;
// one on another port of this computer is not offered.
TEST_F(VideoHandoffTest, AMastersVariantsOnItsOwnOriginOnThisComputerAreCastAsPicked) {
    const std::string master = "http://192.168.5.20:8080/m/master.m3u8";
    page.page = "http://192.168.5.20:8080/m/page.html";
    page.field = page.page;
    web.answer(master, "application/x-mpegurl",
               "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720\n720.m3u8\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\n/m/360.m3u8\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=400000\nhttp://192.168.5.20:9/m/240.m3u8\n");
    const std::pair<int, std::string> picks[] = {
        {0, master},
        {1, "http://192.168.5.20:8080/m/360.m3u8"},
        {2, "http://192.168.5.20:8080/m/720.m3u8"},
    };
    for (const auto& [button, cast] : picks) {
        SCOPED_TRACE(button);
        auto tv = connected();
        page.videos = {master};
        handoff->pick(page.foundVideos()[0]);
        waitForRequests();
        ASSERT_EQ(alerts.top().tag, CastMessages::kQuality);
        EXPECT_EQ(alerts.top().buttons, (std::vector<std::string>{"Adaptive quality", "640x360 (0.80 Mbps)",
                                                                  "1280x720 (2.00 Mbps)", "Expert 3"}));
        alerts.answerTop(button);
        EXPECT_EQ(handedOver(*tv), cast);
        session.doDisconnect();
        settle(*tv);
    }
}

TEST_F(VideoHandoffTest, ARetryThroughTheProxyKeepsThePickedVariantsSlashes) {
    const std::string master = "http://10.78.0.2/s/index.m3u8";
    web.answer(master, "application/x-mpegurl",
               "#EXT-X-STREAM-INF:BANDWIDTH=800000\nhttp://10.78.0.2/v%2Fa.m3u8\n");
    auto tv = connected();
    page.videos = {master + "?p=%2F"};
    web.answer(page.videos[0], "application/x-mpegurl",
               "#EXT-X-STREAM-INF:BANDWIDTH=800000\nhttp://10.78.0.2/v%2Fa.m3u8\n");
    handoff->pick(page.foundVideos()[0]);
    waitForRequests();
    alerts.answerTop(1);
    EXPECT_EQ(handedOver(*tv), "http://10.78.0.2/v%2Fa.m3u8");
    answerLoadQuestion(1);
    EXPECT_EQ(handedOver(*tv), "http://192.168.5.20:9000/dlnaproxy/10.78.0.2/v%2Fa.m3u8");

    // A fresh pick, "Expert 3": the master's own address goes with "%252f".
    answerLoadQuestion(0);
    handoff->castNowFromActivity();
    waitForRequests();
    alerts.answerTop(2);
    EXPECT_EQ(handedOver(*tv), "http://192.168.5.20:9000/dlnaproxy/10.78.0.2/s/index.m3u8?p=%252f");
}

TEST_F(VideoHandoffTest, AnAddressWithoutHintsIsProbedAndAnotherPickWaits) {
    struct Case {
        const char* type;
        std::string cast;
    };
    const Case cases[] = {
        {"video/mp4", "http://10.78.0.2/watch?id=1"},
        {"application/x-mpegURL", "http://10.78.0.2/watch?id=1"}, // a playlist without variants
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto tv = connected();
        page.videos = {"http://10.78.0.2/watch?id=1", "http://10.78.0.2/other.mp4"};
        web.answer(page.videos[0], c.type);
        web.hold(true);
        handoff->pick(page.foundVideos()[0]);
        EXPECT_TRUE(handoff->inProgress());
        handoff->pick(page.foundVideos()[1]); // ignored while the probe is out
        web.hold(false);
        EXPECT_EQ(handedOver(*tv), c.cast);
        EXPECT_TRUE(orbelle::app::CastRecord::marks(session.state().record, page.foundVideos()[0]));
        const auto sent = web.sent();
        EXPECT_EQ(sent.back().range, c.type == std::string("video/mp4") ? "0-1" : "");
        EXPECT_EQ(sent.front().range, "0-1");
        session.doDisconnect();
        settle(*tv);
    }
}

// A cast asked for through another door (an item of the user's own) while
// a pick is being worked out ends the pick: its requests' answers, its
// quality question and a hand-over still in the stop's pause hand nothing
// over after it.
TEST_F(VideoHandoffTest, ALaterCastThroughAnotherDoorEndsThePickBeingWorkedOut) {
    const std::string master = "http://10.78.0.2/s/index.m3u8";
    web.answer(master, "application/x-mpegurl",
               "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\nlo/360.m3u8\n");
    web.answer("http://10.78.0.2/watch?id=1", "video/mp4");
    struct Case {
        const char* name;
        std::string video;
        // Where the pick stands when the other cast is asked for.
        std::function<void()> until;
    };
    const Case cases[] = {
        {"its probe out", "http://10.78.0.2/watch?id=1", [&] { web.hold(true); }},
        {"its quality question up", master, [&] {
             waitForRequests();
             ASSERT_EQ(alerts.top().tag, CastMessages::kQuality);
         }},
        {"its source in the stop's pause", "http://10.78.0.2/a.mp4", [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto tv = connected();
        page.videos = {c.video};
        if (c.video.ends_with("id=1"))
            web.hold(true);
        handoff->pick(page.foundVideos()[0]);
        c.until();
        // Another screen's cast: its turn, then its own hand-over.
        auto other = session.beginCast({});
        ASSERT_TRUE(session.handOver("http://192.168.5.20:1/handed/t/clip.mp4", "{}",
                                     orbelle::app::HandOverOptions::localMedia()));
        web.hold(false);
        EXPECT_EQ(alerts.count(), 0u);
        waitForRequests();
        EXPECT_EQ(handedOver(*tv), "http://192.168.5.20:1/handed/t/clip.mp4");
        queue.advance(10s);
        settle(*tv);
        const auto calls = tv->calls();
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const std::string& call) { return call.starts_with("setMediaSource"); }),
                  1);
        EXPECT_FALSE(handoff->inProgress());
        session.doDisconnect();
        settle(*tv);
    }
}

// A pick ended before the TV got anything of it, by a later cast that
// hands nothing over (a file that is no media) or by the user's Stop, leaves
// nothing of itself: no mark on its row, no hold on picking, nothing that
// keeps the program for media, no question, and no answer of its requests
// that drives the next pick. Picked again, the video is handed over once.
TEST_F(VideoHandoffTest, APickEndedBeforeTheTvGotItLeavesNothingBehind) {
    const std::string master = "http://10.78.0.2/s/index.m3u8";
    web.answer(master, "application/x-mpegurl",
               "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\nlo/360.m3u8\n");
    web.answer("http://10.78.0.2/watch?id=1", "video/mp4");
    struct Where {
        const char* name;
        std::string video;
        // Where the pick stands when it is ended.
        std::function<void()> until;
        // Picked again, the address the TV gets.
        std::string handed;
    };
    const Where wheres[] = {
        {"its probe out", "http://10.78.0.2/watch?id=1", [] {}, "http://10.78.0.2/watch?id=1"},
        {"its quality question up", master,
         [&] {
             waitForRequests();
             ASSERT_EQ(alerts.top().tag, CastMessages::kQuality);
             // Nothing is cast while the question waits.
             EXPECT_FALSE(orbelle::app::CastRecord::marks(session.state().record, page.foundVideos()[0]));
         },
         ""},
        {"its source in the stop's pause", "http://10.78.0.2/a.mp4", [&] { waitForRequests(); },
         "http://10.78.0.2/a.mp4"},
    };
    struct Ending {
        const char* name;
        std::function<void()> end;
    };
    const Ending endings[] = {
        {"a later cast that hands nothing", [&] { auto other = session.beginCast({}); }},
        {"the user's Stop", [&] { session.stopCastMedia(); }},
    };
    const auto sources = [](const orbelletest::FakeRemotePlayer& tv) {
        const auto calls = tv.calls();
        return std::count_if(calls.begin(), calls.end(),
                             [](const std::string& call) { return call.starts_with("setMediaSource"); });
    };
    for (const Where& where : wheres) {
        for (const Ending& ending : endings) {
            SCOPED_TRACE(std::string(where.name) + ", then " + ending.name);
            auto tv = connected();
            page.videos = {where.video};
            web.hold(where.video.ends_with("id=1"));
            handoff->pick(page.foundVideos()[0]);
            where.until();
            ending.end();
            settle(*tv);
            if (tv->count("stop") > 0) {
                // Stopped for the video that never came.
                tv->setStatus(tideplay::MediaPlayerStatus(tideplay::DONE, tideplay::GOOD));
                tv->push(tideplay::MediaPlayerStatus(tideplay::DONE, tideplay::GOOD), 0);
                queue.runPending();
            }
            const auto& state = session.state();
            EXPECT_FALSE(orbelle::app::CastRecord::marks(state.record, page.foundVideos()[0]));
            EXPECT_FALSE(state.pendingUpdate);
            EXPECT_FALSE(handoff->inProgress());
            EXPECT_EQ(alerts.count(), 0u);
            // The TV shows the splash: nothing keeps the program for media.
            EXPECT_FALSE(session.mayHaveMediaLoaded());
            queue.advance(10s);
            settle(*tv);
            EXPECT_EQ(sources(*tv), 0);

            // Picked again: handed over, once, not paused as if on the TV;
            // the ended pick's answer, still out, drives nothing.
            tv->clearCalls();
            handoff->pick(page.foundVideos()[0]);
            web.hold(false);
            if (where.handed.empty()) {
                waitForRequests();
                ASSERT_EQ(alerts.top().tag, CastMessages::kQuality);
                alerts.answerTop(1);
                EXPECT_EQ(handedOver(*tv), "http://10.78.0.2/s/lo/360.m3u8");
            } else {
                EXPECT_EQ(handedOver(*tv), where.handed);
            }
            queue.advance(10s);
            settle(*tv);
            EXPECT_EQ(tv->count("pause"), 0u);
            EXPECT_EQ(sources(*tv), 1);
            EXPECT_TRUE(orbelle::app::CastRecord::marks(state.record, page.foundVideos()[0]));
            alerts.answerTop(0);
            session.doDisconnect();
            settle(*tv);
        }
    }
}

// A file cast inside a page video's stop's pause takes the TV; the video's
// hold on picking goes with its hand-over, so a later pick is handed over.
TEST_F(VideoHandoffTest, ACastInsideAPagesVideosPauseFreesPickingForTheNextPick) {
    auto tv = connected();
    page.videos = {"http://10.77.0.1/a.mp4"};
    handoff->pick(page.foundVideos()[0]);
    settle(*tv);
    ASSERT_TRUE(session.state().pendingUpdate);
    auto other = session.beginCast({});
    ASSERT_TRUE(session.handOver("http://192.168.5.20:1/handed/t/clip.mp4", "{}",
                                 orbelle::app::HandOverOptions::localMedia()));
    EXPECT_EQ(handedOver(*tv), "http://192.168.5.20:1/handed/t/clip.mp4");
    tv->push(tideplay::MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD), 0);
    queue.advance(10s);
    settle(*tv);
    EXPECT_FALSE(session.state().pendingUpdate);

    tv->clearCalls();
    handoff->pick(page.foundVideos()[0]);
    EXPECT_EQ(handedOver(*tv), "http://10.77.0.1/a.mp4");
    EXPECT_EQ(tv->count("stop"), 1u);
}

// The TV went while its video was on the way: the retry finds no TV. With
// nobody to answer the question, the user must still hear that the cast
// failed.
TEST_F(VideoHandoffTest, ARetryThatFindsTheTvGoneIsToldAsAFailedCast) {
    auto tv = connected();
    page.videos = {"http://10.77.0.1/a.mp4"};
    handoff->pick(page.foundVideos()[0]);
    EXPECT_EQ(handedOver(*tv), "http://10.77.0.1/a.mp4");
    session.deviceDisconnected();
    handoff->retryCast();
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.top().tag, CastMessages::kNotConnected);
    EXPECT_TRUE(alerts.top().failure);
}

TEST_F(VideoHandoffTest, TheVideoSitesMp4IsOfferedAsExpert4) {
    const std::string manifest = "https://manifest.site.example/hls/1/index.m3u8";
    page.field = "https://m.site.example/watch?v=1";
    page.page = page.field;
    web.answer(page.field, "text/html", "<script>var u=\"" + manifest + "\";</script>");
    web.answer(manifest, "application/x-mpegurl", "#EXT-X-STREAM-INF:BANDWIDTH=800000\nv.m3u8\n");
    auto tv = connected();
    page.videos = {"https://r1.media.example/videoplayback?id=7"};
    handoff->pick(page.foundVideos()[0]);
    waitForRequests();
    ASSERT_EQ(alerts.top().tag, CastMessages::kQuality);
    EXPECT_EQ(alerts.top().buttons.back(), "Expert 4");
    alerts.answerTop(3);
    EXPECT_EQ(handedOver(*tv), "https://r1.media.example/videoplayback?id=7");
}

TEST_F(VideoHandoffTest, PickingTheRowOnTheTvPausesAndPlays) {
    auto tv = playingTheFirstVideo();
    handoff->pick(page.foundVideos()[0]);
    EXPECT_EQ(tv->calls(), std::vector<std::string>{"pause"});
    settle(*tv);
    tv->push(tideplay::MediaPlayerStatus(tideplay::PAUSED, tideplay::GOOD), 1000);
    queue.runPending();
    settle(*tv);
    tv->clearCalls();
    handoff->pick(page.foundVideos()[0]);
    EXPECT_EQ(tv->calls(), std::vector<std::string>{"play"});
}

// The next page's video, picked while the last one plays: stop, the pause,
// then the new source, as any hand-over.
TEST_F(VideoHandoffTest, ANewPagesVideoIsHandedOverWhileTheLastOnePlays) {
    auto tv = playingTheFirstVideo();
    session.recordEvent({orbelle::app::CastRecord::Event::Kind::PageLeft});
    page.videos = {"http://10.77.0.1/b.mp4"};
    ASSERT_TRUE(session.isMediaLoaded());
    handoff->pick(page.foundVideos()[0]);
    EXPECT_EQ(tv->calls(), std::vector<std::string>{"stop"});
    settle(*tv);
    queue.advance(1999ms);
    EXPECT_EQ(tv->calls().size(), 1u);
    queue.advance(1ms);
    ASSERT_EQ(tv->calls().size(), 2u);
    EXPECT_EQ(tv->calls().back().rfind("setMediaSource http://10.77.0.1/b.mp4 ", 0), 0u) << tv->calls().back();
    EXPECT_TRUE(orbelle::app::CastRecord::marks(session.state().record, page.foundVideos()[0]));
    settle(*tv);
}

TEST_F(VideoHandoffTest, WithoutATvOrWifiNothingIsSent) {
    page.videos = {"http://10.77.0.1/a.mp4"};
    handoff->pick(page.foundVideos()[0]);
    EXPECT_EQ(alerts.top().tag, CastMessages::kNotConnected);
    services.wifi = "0.0.0.0";
    handoff->pick(page.foundVideos()[0]);
    EXPECT_EQ(alerts.top().title, "Not connected to Wi-Fi");
    auto tv = connected();
    page.videos = {"http://bad host/a.mp4"};
    services.wifi = "192.168.5.20";
    handoff->pick(page.foundVideos()[0]);
    EXPECT_EQ(alerts.top().tag, CastMessages::kLoadFailed);
    EXPECT_FALSE(session.state().record.has_value());
    EXPECT_TRUE(tv->calls().empty());
}

// The pick that met "Not Connected" goes once the TV the user connects to
// has joined: after the splash, found again by its address in the list.
TEST_F(VideoHandoffTest, APickWaitsForTheTvItsConnectChoseToJoin) {
    session.setEventHandler([this](const orbelle::app::CastEvent& event) {
        if (event.kind == orbelle::app::CastEvent::Kind::Joined)
            picker.tvJoined();
    });
    auto tv = player("uuid-tv", "Living room");
    tv->setStatus(tideplay::MediaPlayerStatus(tideplay::NO_MEDIA, tideplay::GOOD));
    discover(tv);
    page.videos = {"http://10.77.0.1/a.mp4", "http://10.77.0.1/b.mp4"};
    handoff->pick(page.foundVideos()[1]);
    ASSERT_EQ(alerts.top().tag, CastMessages::kNotConnected);
    alerts.answerTop(1);
    ASSERT_EQ(alerts.top().tag, CastMessages::kConnectSheet);
    page.videos = {"http://10.77.0.1/b.mp4", "http://10.77.0.1/c.mp4"};
    alerts.answerTop(0);
    settle(*tv);
    EXPECT_EQ(tv->count("stop"), 0u);
    queue.advance(1s);
    settle(*tv);
    const auto calls = tv->calls();
    const auto splash = std::find(calls.begin(), calls.end(),
                                  "setMediaSource http://192.168.5.20:1/tmp/splash.jpg {\"title\":\"Orbelle\"} 1 0");
    const auto stop = std::find(calls.begin(), calls.end(), "stop");
    ASSERT_NE(stop, calls.end());
    EXPECT_LT(splash, stop);
    EXPECT_EQ(handedOver(*tv), "http://10.77.0.1/b.mp4");
    EXPECT_TRUE(orbelle::app::CastRecord::marks(session.state().record, page.foundVideos()[0]));
    EXPECT_EQ(alerts.count(), 0u);
}

// "Not Connected" goes whenever a TV joins; without "Connect" (or with the
// sheet cancelled) the pick does not wait for it.
TEST_F(VideoHandoffTest, OnlyConnectMakesAPickWaitAndAJoinTakesNotConnectedAway) {
    struct Case {
        const char* name;
        std::vector<int> answers;
    };
    const Case cases[] = {
        {"OK", {0}},
        {"Connect, then Cancel in the sheet", {1, 1}},
        {"unanswered while the TV joins on its own", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orbelle::app::CastSession own(queue, settings, environment,
                                      orbelle::app::CastSession::Splash{folder.file("none.jpg"), folder.file("tmp")});
        orbelletest::FakeAlertPresenter shown;
        orbelle::ui::CastPicker ownPicker(own, shown,
                                          {[this] { return environment.wifi; }, [] { return true; }, [] {}});
        orbelle::ui::VideoHandoff ownHandoff(own, ownPicker, shown, requests, page, services, hosts);
        own.setEventHandler([&](const orbelle::app::CastEvent& event) {
            if (event.kind == orbelle::app::CastEvent::Kind::Joined)
                ownPicker.tvJoined();
        });
        settings.setBool("autoconnect", c.answers.empty());
        auto tv = player("uuid-" + std::string(c.name), "Living room");
        tv->setStatus(tideplay::MediaPlayerStatus(tideplay::NO_MEDIA, tideplay::GOOD));
        page.videos = {"http://10.77.0.1/a.mp4"};
        if (!c.answers.empty())
            std::thread([&] { own.discoveryListener()->deviceDiscovered(tv); }).join();
        queue.runPending();
        ownHandoff.pick(page.foundVideos()[0]);
        ASSERT_EQ(shown.top().tag, CastMessages::kNotConnected);
        for (int answer : c.answers)
            shown.answerTop(answer);
        if (c.answers.empty()) {
            std::thread([&] { own.discoveryListener()->deviceDiscovered(tv); }).join();
            queue.runPending();
        } else {
            ownPicker.chooseDevice();
            shown.answerTop(0);
        }
        settle(*tv);
        queue.advance(1s);
        settle(*tv);
        queue.advance(3s);
        settle(*tv);
        EXPECT_TRUE(own.state().isConnected);
        EXPECT_EQ(shown.count(), 0u);
        EXPECT_EQ(tv->count("stop"), 0u);
        own.setEventHandler({});
    }
}

} // namespace
