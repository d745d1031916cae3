// The related-apps page's controller with the real HTTP client against a
// local origin that answers the listing only to the store's exact headers.

#include "app/network/QueuedHttpFetch.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ManualMainQueue.h"
#include "ui/base/ActivityOverlay.h"
#include "ui/intro/RelatedAppsController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using orbelle::ui::RelatedAppsController;
using orbelle::ui::RelatedSection;

namespace {

// Records every call the controller makes so tests can assert on them afterwards. Each icon is
// kept as "<id> fade|cached <byte count>", so a 5-byte image for row id 11 that was just fetched
// becomes "11 fade 5", and the same image from the cache becomes "11 cached 5".
class FakeView final : public orbelle::ui::RelatedAppsView {
public:
    void reloadTable(const std::vector<RelatedSection>& sections) override {
        ++reloads;
        shown = sections;
    }
    void setIcon(const std::string& id, const std::string& bytes, bool fadeIn) override {
        icons.push_back(id + (fadeIn ? " fade " : " cached ") + std::to_string(bytes.size()));
    }
    void clearIcon(const std::string& id) override { cleared.push_back(id); }

    int reloads = 0;
    std::vector<RelatedSection> shown;
    std::vector<std::string> icons;
    std::vector<std::string> cleared;
};

// The tests use the hide count to tell that a load has ended, whether it succeeded or failed,
// because nothing else signals it.
class FakeOverlay final : public orbelle::ui::ActivityOverlay {
public:
    void show() override { ++shows; }
    void hide() override { ++hides; }
    int shows = 0;
    int hides = 0;
};

class RelatedAppsOriginTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The origin script reports readiness by printing a line that holds its port, so the
        // fixture cannot build addresses until that first line arrives.
        origin = std::make_unique<orbelletest::ChildProcess>(
            std::vector<std::string>{"/usr/bin/python3", RELATED_ORIGIN},
            orbelletest::ChildProcess::Options{{}, {}, false, false});
        std::optional<std::string> ready = origin->readLine(20s);
        ASSERT_TRUE(ready) << "the origin did not start";
        std::smatch port;
        ASSERT_TRUE(std::regex_search(*ready, port, std::regex("\"port\": (\\d+)")));
        base = "http://127.0.0.1:" + port[1].str();
    }

    // Wires a controller to the fakes with a different listing path per test. Every fetch goes
    // through the real QueuedHttpFetch built on the manual queue, so answers reach the controller
    // only while the test runs that queue.
    std::unique_ptr<RelatedAppsController> controller(const std::string& listingPath) {
        RelatedAppsController::Parts parts;
        parts.view = &view;
        parts.overlay = &overlay;
        parts.fetch = [this](orbelle::app::HttpRequest request, std::function<void(orbelle::app::HttpResponse)> done) {
            fetch.fetch(std::move(request), std::move(done));
        };
        parts.openUrl = [this](const std::string& address) { opened.push_back(address); };
        parts.userAgent = "OrbelleTest/1.0";
        parts.listingAddress = base + listingPath;
        parts.storePageBase = "https://store.example/id";
        return std::make_unique<RelatedAppsController>(std::move(parts));
    }

    // Runs the main queue until the condition holds (a generous bound).
    void waitFor(const std::function<bool()>& condition) {
        // ASSERT_LT inside this helper only returns from waitFor. The calling test keeps running
        // after a time-out, with the failure already recorded.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!condition()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "timed out";
            // Delivers the fetch answers that have completed, which is the only way they reach the
            // controller.
            queue.runPending();
            std::this_thread::sleep_for(2ms);
        }
    }

    // Every answer fetched before now has reached the controller: one more
    // request on the same serial worker is answered after them.
    void settle() {
        // The answer is ignored; only its arrival matters. Because the worker is serial, by then
        // every earlier answer has also been handed over.
        bool answered = false;
        orbelle::app::HttpRequest last;
        last.url = base + "/icon-99.png";
        fetch.fetch(last, [&](orbelle::app::HttpResponse) { answered = true; });
        waitFor([&] { return answered; });
    }

    // Requests the origin saw for the path so far.
    int requestsFor(const std::string& path) {
        // Counts how often the origin logged "path": "<path>" in everything it has printed so far.
        // Two logged requests for /flaky.png give 2.
        std::string seen = origin->output();
        const std::string needle = "\"path\": \"" + path + "\"";
        int count = 0;
        for (std::size_t at = seen.find(needle); at != std::string::npos; at = seen.find(needle, at + 1))
            ++count;
        return count;
    }

    int iconsStarting(const std::string& prefix) {
        // rfind(prefix, 0) == 0 is a starts-with test, so "11 fade" matches "11 fade 5".
        return static_cast<int>(std::count_if(view.icons.begin(), view.icons.end(),
                                              [&](const std::string& icon) { return icon.rfind(prefix, 0) == 0; }));
    }

    std::vector<std::string> names(std::size_t section) {
        std::vector<std::string> shown;
        // at() throws for a section the view was never given, instead of reading out of range.
        for (const auto& product : view.shown.at(section).products)
            shown.push_back(product.shownName());
        return shown;
    }

    // The queue is declared before fetch so that it is built first and destroyed last, outliving
    // the client that posts to it.
    orbelletest::ManualMainQueue queue;
    orbelle::app::QueuedHttpFetch fetch{queue};
    std::unique_ptr<orbelletest::ChildProcess> origin;
    std::string base;
    FakeView view;
    FakeOverlay overlay;
    std::vector<std::string> opened;
};

TEST_F(RelatedAppsOriginTest, TheListingFillsFiveSectionsInDocumentOrderAndSelectingOpensTheStorePage) {
    auto page = controller("/listing.json");
    EXPECT_TRUE(page->sections().empty());
    // The overlay is shown at once, before any answer arrives. The hide then marks the end of the
    // load.
    page->willAppear();
    EXPECT_EQ(overlay.shows, 1);
    waitFor([&] { return overlay.hides == 1; });
    ASSERT_EQ(view.reloads, 1) << origin->output();
    ASSERT_EQ(view.shown.size(), 5u);
    EXPECT_EQ(view.shown[0].title, "Bundles");
    EXPECT_EQ(names(0), std::vector<std::string>{"Orbelle Bundle"});
    EXPECT_TRUE(names(1).empty());
    EXPECT_EQ(names(2), std::vector<std::string>{"Orbelle Pro"});
    EXPECT_EQ(names(3), std::vector<std::string>{"Lumio Player"});
    EXPECT_EQ(names(4), (std::vector<std::string>{"Weather", "Notes", "Files"}));
    // Section 4 holds Weather, Notes and Files, so row 1 is Notes.
    page->rowSelected(4, 1);
    EXPECT_EQ(opened, std::vector<std::string>{"https://store.example/id42"});

    // Shown again: the listing is fetched again and the groups rebuilt.
    page->willAppear();
    waitFor([&] { return overlay.hides == 2; });
    EXPECT_EQ(view.reloads, 2);
    EXPECT_EQ(names(4).size(), 3u);
}

TEST_F(RelatedAppsOriginTest, MalformedListingsLeaveThePageAsItWasAndRemoveTheOverlay) {
    // Each shape gets a fresh controller, but the view and overlay are shared. That is why the
    // hide baseline is read on every pass and the reload count must still be 0 after all five.
    for (const char* shape : {"/shape/results-array", "/shape/missing-level", "/shape/one-byte", "/shape/not-json",
                              "/missing.json"}) {
        SCOPED_TRACE(shape);
        auto page = controller(shape);
        const int hides = overlay.hides;
        page->willAppear();
        waitFor([&] { return overlay.hides == hides + 1; });
        EXPECT_TRUE(page->sections().empty());
        EXPECT_EQ(view.reloads, 0);
    }
}

TEST_F(RelatedAppsOriginTest, IconsAreFetchedOnceThenCachedAFailureIsRetriedAndBadIconsAreRefused) {
    auto page = controller("/listing.json");
    page->willAppear();
    waitFor([&] { return overlay.hides == 1; });
    ASSERT_EQ(view.shown.size(), 5u);

    // The two rows take different paths to their artwork size: one as a number, the other as text.
    page->rowShown(0, 0);  // bundle: the first artwork above 200 (a number)
    page->rowShown(2, 0);  // paid edition: "400" as text
    waitFor([&] { return view.icons.size() == 2; });
    // The image is already cached, so it is set synchronously. That is why the count is asserted
    // without waiting.
    page->rowShown(0, 0);
    ASSERT_EQ(view.icons.size(), 3u);
    EXPECT_EQ(view.icons[2].rfind("11 cached", 0), 0u) << view.icons[2];
    EXPECT_EQ(iconsStarting("11 fade"), 1);
    EXPECT_EQ(iconsStarting("21 fade"), 1);
    EXPECT_EQ(requestsFor("/icon-11.png"), 1);
    // The smaller artwork in the listing is never requested, only the one chosen by size.
    EXPECT_EQ(requestsFor("/small.png"), 0);
    EXPECT_NE(origin->output().find("\"user_agent\": \"OrbelleTest/1.0\""), std::string::npos);

    // 500 first: nothing shown; the next showing fetches again.
    page->rowShown(3, 0);
    // Ensures the 500 answer has been processed before the counts are checked.
    settle();
    EXPECT_EQ(requestsFor("/flaky.png"), 1);
    EXPECT_EQ(iconsStarting("31"), 0);
    page->rowShown(3, 0);
    waitFor([&] { return iconsStarting("31 fade") == 1; });
    EXPECT_EQ(requestsFor("/flaky.png"), 2);

    // 3 MiB, a GIF and a file address: never an icon; the file is never asked for.
    const std::size_t before = view.icons.size();
    page->rowShown(4, 0);
    page->rowShown(4, 1);
    page->rowShown(4, 2);
    settle();
    EXPECT_EQ(requestsFor("/big.png"), 1);
    EXPECT_EQ(requestsFor("/icon.gif"), 1);
    EXPECT_EQ(view.icons.size(), before);
    for (const std::string& icon : view.icons)
        EXPECT_TRUE(icon.rfind("41", 0) != 0 && icon.rfind("42", 0) != 0 && icon.rfind("43", 0) != 0) << icon;
    // A row whose icon is refused has it cleared in the view rather than left as it was.
    EXPECT_NE(std::find(view.cleared.begin(), view.cleared.end(), "43"), view.cleared.end());
}

} // namespace
