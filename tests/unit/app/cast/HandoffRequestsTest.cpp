// The hand-off's requests: what goes out and what each answer means, on
// the worker, answered in order on a manual main queue.

#include "app/cast/HandoffRequests.h"
#include "support/ManualMainQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

using orbelle::app::HandoffRequests;
using orbelle::app::HttpRequest;
using orbelle::app::HttpResponse;
using Outcome = HttpResponse::Outcome;
using namespace std::chrono_literals;

// Replaces the network and name resolution for HandoffRequests. The worker calls fetch and lookup
// on its own thread, so sent, looked and next are shared with the test body under mutex.
class HandoffRequestsTest : public ::testing::Test {
protected:
    HandoffRequests::Fetch fetch() {
        // Each call answers with a copy of next as it stands when the worker calls, so a test sets
        // next before asking.
        return [this](const HttpRequest& request) {
            std::lock_guard lock(mutex);
            sent.push_back(request);
            return next;
        };
    }
    // This machine at 192.168.1.20, a TV at 192.168.1.30; names as the
    // table resolves them, each lookup noted.
    HandoffRequests::Placement placement() {
        return {[] { return orbelle::streaming::AddressPolicy({"192.168.1.20"}, {}, {"192.168.1.30"}); },
                [this](const std::string& name, std::chrono::milliseconds) {
                    std::lock_guard lock(mutex);
                    looked.push_back(name);
                    const auto found = names.find(name);
                    return found == names.end() ? std::vector<std::string>{"203.0.113.7"} : found->second;
                }};
    }
    // Runs the main queue until n answers came (the worker answers soon).
    void waitForAnswers(std::size_t n) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (answers.size() < n && std::chrono::steady_clock::now() < deadline) {
            queue.runPending();
            std::this_thread::sleep_for(1ms);
        }
        // Fails the test both when too few answers arrive in 30 s and when more than n have come.
        ASSERT_EQ(answers.size(), n);
    }

    orbelletest::ManualMainQueue queue;
    std::mutex mutex;
    std::vector<HttpRequest> sent;
    HttpResponse next;
    std::vector<std::string> answers;
    std::map<std::string, std::vector<std::string>> names;
    std::vector<std::string> looked;
    // Declared last, so it is built after the queue and the members that fetch() and placement()
    // capture, and destroyed before them.
    HandoffRequests requests{queue, fetch(), placement()};
};

TEST_F(HandoffRequestsTest, TheProbeAsksForTwoBytesAndTrustsOnlyOneType) {
    struct Case {
        Outcome outcome;
        const char* type;
        bool playlist;
    };
    // Only Ok and HttpError answers with the one playlist type, in any letter case, count as a
    // playlist; a timeout counts as other, even with that type.
    const Case cases[] = {
        {Outcome::Ok, "application/x-mpegURL", true},
        {Outcome::HttpError, "application/x-mpegurl", true},
        {Outcome::Ok, "application/vnd.apple.mpegurl", false},
        {Outcome::TimedOut, "application/x-mpegurl", false},
        {Outcome::Failed, "", false},
    };
    for (const Case& c : cases) {
        // Reset so a body or type from the previous case cannot carry over.
        next = HttpResponse{};
        next.outcome = c.outcome;
        next.contentType = c.type;
        requests.probe("http://h/v", "mobile agent", "", [this](bool playlist) {
            answers.push_back(playlist ? "playlist" : "other");
        });
        // Waits for each answer before the next case, so every probe is answered with the next set
        // for it.
        waitForAnswers(answers.size() + 1);
        EXPECT_EQ(answers.back(), c.playlist ? "playlist" : "other") << c.type;
    }
    // Only the first probe's request is checked; the later cases send the same fields.
    const HttpRequest& probe = sent.front();
    EXPECT_EQ(probe.method, "GET");
    EXPECT_EQ(probe.userAgent, "mobile agent");
    EXPECT_EQ(probe.referer, "");
    EXPECT_EQ(probe.range, "0-1");
    EXPECT_TRUE(probe.stopAfterHeaders);
    EXPECT_EQ(probe.totalTimeout, 3000ms);
}

TEST_F(HandoffRequestsTest, AnswersComeInTheOrderAsked) {
    next.outcome = Outcome::Ok;
    next.body = "#EXT-X-STREAM-INF:BANDWIDTH=1000000\nv.m3u8\n";
    requests.readMaster("http://h/a/master.m3u8", "agent", "http://page/", [this](auto variants) {
        answers.push_back("master " + std::to_string(variants.size()) + " " + variants.at(0).url);
    });
    requests.probe("http://h/b", "agent", "", [this](bool) { answers.push_back("probe"); });
    requests.videoSiteManifest("http://elsewhere/", {}, [this](auto manifest) {
        answers.push_back(manifest ? *manifest : "no manifest");
    });
    waitForAnswers(3);
    EXPECT_EQ(answers, (std::vector<std::string>{"master 1 http://h/a/v.m3u8", "probe", "no manifest"}));
    EXPECT_EQ(sent.size(), 2u); // a page of another site is not fetched
    EXPECT_EQ(sent[0].referer, "http://page/");
    EXPECT_EQ(sent[0].range, "");
    // With no Limits given, a master read is capped at 1 MiB (1u << 20) and sent without a Range.
    EXPECT_EQ(sent[0].maxBodyBytes, 1u << 20);
}

TEST_F(HandoffRequestsTest, AFailedOrOversizedMasterHasNoVariants) {
    // Each outcome carries a well-formed body, so an empty list shows the outcome alone decides.
    for (Outcome outcome : {Outcome::HttpError, Outcome::TooLarge, Outcome::TimedOut}) {
        next = HttpResponse{};
        next.outcome = outcome;
        next.body = "#EXT-X-STREAM-INF:BANDWIDTH=1000000\nv.m3u8\n";
        requests.readMaster("http://h/master.m3u8", "agent", "", [this](auto variants) {
            answers.push_back(std::to_string(variants.size()));
        });
        waitForAnswers(answers.size() + 1);
        EXPECT_EQ(answers.back(), "0");
    }
}

// A variant whose host resolves inside this machine or to a TV is offered
// without an address; each name is looked up once per read (in no set
// order: side by side), none once the lookups' bound ran out, and none for
// a variant on the master's own origin, which goes as the master does.
TEST_F(HandoffRequestsTest, TheMastersHostNamesAreLookedUpOnceEachWithinTheirBound) {
    names = {{"tvname.test", {"192.168.1.30"}},
             {"loopname.test", {"127.0.0.1"}},
             {"both.test", {"93.184.216.34", "192.168.1.20"}},
             {"nowhere.test", {}}};
    next.outcome = Outcome::Ok;
    next.body = "#EXT-X-STREAM-INF:BANDWIDTH=1\nhttp://cdn.test/1.m3u8\n"
                "#EXT-X-STREAM-INF:BANDWIDTH=2\nhttp://tvname.test:9997/2.m3u8\n"
                "#EXT-X-STREAM-INF:BANDWIDTH=3\nhttp://loopname.test:9999/3.m3u8\n"
                "#EXT-X-STREAM-INF:BANDWIDTH=4\nhttp://both.test/4.m3u8\n"
                "#EXT-X-STREAM-INF:BANDWIDTH=5\nhttp://nowhere.test/5.m3u8\n"
                "#EXT-X-STREAM-INF:BANDWIDTH=6\nhttp://192.168.1.30:9997/6.m3u8\n"
                "#EXT-X-STREAM-INF:BANDWIDTH=7\nhttps://CDN.test/7.m3u8\n"
                "#EXT-X-STREAM-INF:BANDWIDTH=8\n8.m3u8\n";
    const auto read = [this](HandoffRequests& from) {
        from.readMaster("http://site.test/m/master.m3u8", "agent", "", [this](auto variants) {
            std::string urls;
            for (const auto& variant : variants)
                urls += variant.url + "|";
            answers.push_back(urls);
        });
        waitForAnswers(answers.size() + 1);
        return answers.back();
    };
    EXPECT_EQ(read(requests), "http://cdn.test/1.m3u8||||||https://CDN.test/7.m3u8|http://site.test/m/8.m3u8|");
    {
        std::lock_guard lock(mutex);
        std::sort(looked.begin(), looked.end());
        // Five names: the literal address and the master's own site.test are never looked up, and
        // CDN.test shares cdn.test's single lookup.
        EXPECT_EQ(looked, (std::vector<std::string>{"both.test", "cdn.test", "loopname.test", "nowhere.test",
                                                    "tvname.test"}));
        looked.clear();
    }
    // The third limit, the lookup bound, is 0 ms, so no lookup is made and every absolute variant
    // loses its address; only the relative one on the master's origin keeps it.
    HandoffRequests bounded{queue, fetch(), placement(), HandoffRequests::Limits{3000ms, 1u << 20, 0ms}};
    EXPECT_EQ(read(bounded), "|||||||http://site.test/m/8.m3u8|");
    std::lock_guard lock(mutex);
    EXPECT_TRUE(looked.empty());
}

// Each name has its own lookup, side by side within the one bound: one that
// does not answer (not even when its bound ran out) holds neither the
// others nor the read.
TEST_F(HandoffRequestsTest, EachNameIsLookedUpWithinItsOwnBound) {
    std::condition_variable released;
    bool release = false;
    std::vector<std::string> asked;
    const HandoffRequests::Placement delayed{
        [] { return orbelle::streaming::AddressPolicy({"192.168.1.20"}, {}, {"192.168.1.30"}); },
        [&](const std::string& name, std::chrono::milliseconds bound) {
            // Lookups share the fixture mutex; the waits below release it, so the three can run at
            // once.
            std::unique_lock lock(mutex);
            asked.push_back(name);
            // stuck.test blocks until released or 5 s, well past the 1000 ms bound; middle.test
            // answers after min(100 ms, bound), inside the bound.
            if (name == "stuck.test")
                released.wait_for(lock, 5s, [&] { return release; });
            else if (name == "middle.test")
                released.wait_for(lock, std::min<std::chrono::milliseconds>(100ms, bound), [] { return false; });
            return std::vector<std::string>{"203.0.113.7"};
        }};
    next.outcome = Outcome::Ok;
    next.body = "#EXT-X-STREAM-INF:BANDWIDTH=1\nhttp://stuck.test/1.m3u8\n"
                "#EXT-X-STREAM-INF:BANDWIDTH=2\nhttp://quick.test/2.m3u8\n"
                "#EXT-X-STREAM-INF:BANDWIDTH=3\nhttp://middle.test/3.m3u8\n";
    {
        HandoffRequests bounded{queue, fetch(), delayed, HandoffRequests::Limits{3000ms, 1u << 20, 1000ms}};
        bounded.readMaster("http://site.test/m/master.m3u8", "agent", "", [this](auto variants) {
            std::string urls;
            for (const auto& variant : variants)
                urls += variant.url + "|";
            answers.push_back(urls);
        });
        waitForAnswers(1);
        // The read is answered while stuck.test is still blocked: its variant loses its address,
        // and the other two keep theirs.
        EXPECT_EQ(answers.back(), "|http://quick.test/2.m3u8|http://middle.test/3.m3u8|");
        std::lock_guard lock(mutex);
        std::sort(asked.begin(), asked.end());
        EXPECT_EQ(asked, (std::vector<std::string>{"middle.test", "quick.test", "stuck.test"}));
        // Set under the lock that the stuck lookup's predicate reads, so it returns before bounded
        // leaves scope instead of after its full 5 s.
        release = true;
        released.notify_all();
    }
}

TEST_F(HandoffRequestsTest, TheVideoSitePageNamesItsManifest) {
    orbelle::app::product::VideoHosts hosts;
    // A page URL under this prefix is fetched as a video-site page; the manifest is looked for
    // under manifestPrefix.
    hosts.videoSitePagePrefix = "https://m.site.example/";
    hosts.manifestPrefix = "https://manifest.site.example/hls";
    next.outcome = Outcome::Ok;
    next.contentType = "text/html; charset=utf-8";
    next.body = R"(<script>var a="https://manifest.site.example/hls/1/index.m3u8";</script>)";
    requests.videoSiteManifest("https://m.site.example/watch?v=1", hosts, [this](auto manifest) {
        answers.push_back(manifest.value_or("none"));
    });
    waitForAnswers(1);
    EXPECT_EQ(answers[0], "https://manifest.site.example/hls/1/index.m3u8");
    // No agent was passed, so the page goes out under the class's own agent.
    EXPECT_EQ(sent.at(0).userAgent, HandoffRequests::kVideoSitePageAgent);

    // Only the content type changes from the first request, so the plain-text answer yields no
    // manifest.
    next.contentType = "text/plain";
    requests.videoSiteManifest("https://m.site.example/watch?v=1", hosts, [this](auto manifest) {
        answers.push_back(manifest.value_or("none"));
    });
    waitForAnswers(2);
    EXPECT_EQ(answers[1], "none");
}

} // namespace
