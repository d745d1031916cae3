// The world moves after the user acts: the page retitles itself or names
// another referer, a TV is lost and found again, frames come and go, another
// hand-over begins. The browser screen as the program wires it still acts on
// the thing the user saw: the video on the TV, the TV or frame pressed, the
// hand-over the load question asked about.

#include "tests/support/WiredBrowserScreenFixture.h"

#include "app/base/ProductAddresses.h"
#include "app/cast/CastSession.h"
#include "ui/cast/CastMessages.h"
#include "ui/cast/CastPicker.h"

#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using orbelle::ui::CastMessages;
using orbelle::ui::FoundVideoRow;
using orbelle::ui::ScriptValue;
using namespace std::chrono_literals;

class AfterTheUserActedTest : public screentest::WiredBrowserScreenFixture {
public:
    // What the cases below change.
    using WiredBrowserScreenFixture::foundVideos;
    using WiredBrowserScreenFixture::pageLists;
    using WiredBrowserScreenFixture::web;

    void showPage(const std::string& address, const std::string& title) {
        web.address = address;
        view.address = address;
        web.pageTitle = title;
    }

protected:
    AfterTheUserActedTest() { root->settings().setBool(orbelle::app::setting::kAutoconnect, false); }

    void post(const std::string& name, const ScriptValue& body) { foundVideos().handleMessage(name, body); }
    orbelle::ui::CastPicker& picker() { return *root->castWiring().castPicker(); }
    // The player search loses `tv`, on its own thread as the stack reports.
    void lose(const std::shared_ptr<orbelletest::FakeRemotePlayer>& tv) {
        std::thread([&] { session.discoveryListener()->deviceLost(tv); }).join();
        queue.runPending();
    }
    // Row `row` clicked (app.cast-video) on a connected TV: stop, the
    // pause, the new source; the TV plays it.
    void castRow(orbelletest::FakeRemotePlayer& tv, std::int64_t row) {
        root->browserWiring().pickFoundVideo(row);
        handedOver(tv);
        tv.push(tideplay::MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD), 1000);
        queue.runPending();
        settle(tv);
    }
    // The load question of the last hand-over is on top.
    void questionDue() {
        queue.advance(6s);
        ASSERT_GT(alerts.count(), 0u);
        ASSERT_EQ(alerts.top().tag, CastMessages::kLoadQuestion);
    }
    std::size_t questionsShown() const {
        std::size_t shown = 0;
        for (const auto& alert : alerts.history())
            shown += alert.tag == CastMessages::kLoadQuestion ? 1 : 0;
        return shown;
    }
};

// What the page does to its list entry after the cast.
struct Rewrite {
    const char* name;
    std::function<void(AfterTheUserActedTest&)> change;
    friend void PrintTo(const Rewrite& rewrite, std::ostream* out) { *out << rewrite.name; }
};

class TheVideoOnTheTvTest : public AfterTheUserActedTest, public ::testing::WithParamInterface<Rewrite> {};

// The entry of the video on the TV is rewritten in place: the row still
// says "Now casting:" at the TV's next push, a click pauses or plays it
// instead of casting it again from the start, and the cast record took the
// entry's new title and referer.
TEST_P(TheVideoOnTheTvTest, StaysTheVideoOnTheTvWhenThePageRewritesItsEntry) {
    auto tv = connectedTv();
    // On the video site the list title is the page's title.
    showPage(std::string("https://m.") + orbelle::app::product::kVideoSiteHostSuffix + "/watch?v=1", "- Site");
    post("playVideo", ScriptValue::text("https://cdn.example.org/v.mp4"));
    castRow(*tv, 0);
    questionDue();
    ASSERT_TRUE(alerts.answerTagged(CastMessages::kLoadQuestion, 0));

    GetParam().change(*this);
    tv->clearCalls();
    tv->push(tideplay::MediaPlayerStatus(tideplay::PAUSED, tideplay::GOOD), 2000);
    queue.runPending();
    settle(*tv);
    EXPECT_EQ(browserPage.rows.back().state, FoundVideoRow::State::NowCasting);
    EXPECT_EQ(browserPage.rows.back().text, "Now casting:");
    ASSERT_TRUE(session.state().record);
    const auto listed = foundVideos().videoAt(0);
    ASSERT_TRUE(listed);
    EXPECT_EQ(session.state().record->video.title, listed->title);
    EXPECT_EQ(session.state().record->video.referer, listed->referer);

    root->browserWiring().pickFoundVideo(0);
    settle(*tv);
    queue.advance(2s);
    settle(*tv);
    EXPECT_EQ(tv->count("play"), 1u);
    EXPECT_EQ(tv->count("stop"), 0u);
    for (const auto& call : tv->calls())
        EXPECT_NE(call.rfind("setMediaSource", 0), 0u) << call;
}

INSTANTIATE_TEST_SUITE_P(
    Rewrites, TheVideoOnTheTvTest,
    ::testing::Values(
        Rewrite{"ThePagesTitleSettles",
                [](AfterTheUserActedTest& t) {
                    t.web.pageTitle = "A cat - Site";
                    t.web.events().titleChanged();
                }},
        Rewrite{"ThePageNamesAnotherReferer",
                [](AfterTheUserActedTest& t) {
                    t.foundVideos().handleMessage("playReferer",
                                                  ScriptValue::text("https://cdn.example.org/embed?v=1&t=2"));
                }},
        // An ordinary ad frame: its script names its page as referer first,
        // and its clip is filtered out.
        Rewrite{"AnAdFramePlaysAClip",
                [](AfterTheUserActedTest& t) {
                    t.foundVideos().handleMessage("playReferer", ScriptValue::text("https://ads.example.net/frame"));
                    t.foundVideos().handleMessage("playVideo",
                                                  ScriptValue::text("https://ads.example.net/preroll.mp4"));
                }}),
    [](const ::testing::TestParamInfo<Rewrite>& info) { return std::string(info.param.name); });

// A TV lost and found again goes to the end of the list while the connect
// sheet shows the list as it was: pressing a name connects that TV; a TV
// that is gone connects nothing, and the sheet's answer says so.
TEST_F(AfterTheUserActedTest, TheConnectSheetConnectsTheTvWhoseNameWasPressed) {
    auto kitchen = player("uuid-kitchen", "Kitchen");
    auto den = player("uuid-den", "Den");
    discover(kitchen);
    discover(den);
    picker().chooseDevice();
    ASSERT_EQ(alerts.top().buttons, (std::vector<std::string>{"Kitchen", "Den", "Cancel"}));
    // A short drop of Kitchen's announcement.
    lose(kitchen);
    discover(kitchen);
    ASSERT_EQ(session.state().devices.front(), den);

    ASSERT_TRUE(alerts.answerTagged(CastMessages::kConnectSheet, 0));
    EXPECT_EQ(session.state().selectedPlayer, kitchen);
}

TEST_F(AfterTheUserActedTest, AConnectSheetsTvThatIsGoneConnectsNothingAndTheUserIsTold) {
    auto kitchen = player("uuid-kitchen", "Kitchen");
    auto den = player("uuid-den", "Den");
    discover(kitchen);
    discover(den);
    picker().chooseDevice();
    lose(kitchen);
    const std::size_t shown = alerts.history().size();

    ASSERT_TRUE(alerts.answerTagged(CastMessages::kConnectSheet, 0));
    EXPECT_EQ(session.state().selectedPlayer, nullptr);
    settle(*den);
    EXPECT_TRUE(den->calls().empty());
    ASSERT_EQ(alerts.history().size(), shown + 1);
    EXPECT_EQ(alerts.top().title, "Kitchen");
    EXPECT_EQ(alerts.top().message.rfind("There was an error connecting to your Razu TV.", 0), 0u)
        << alerts.top().message;
}

// The page reposts its frames as they change while their list is shown:
// the pressed button opens the address it showed, while the page has it.
TEST_F(AfterTheUserActedTest, TheFrameListOpensTheFrameThatWasPressed) {
    const std::string one = "http://frame.test/embed/one";
    const std::string two = "http://frame.test/embed/two";
    const std::string three = "http://frame.test/embed/three";
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> reposted;
        std::vector<std::string> loads;
    };
    const Case cases[] = {
        {"an ad frame put first", {"http://ads.test/embed/ad", one, two, three}, {two}},
        {"the pressed frame gone", {one, three}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.address = "http://page.test/";
        post("iframes", ScriptValue::array({one, two, three}));
        screen().openFrameList();
        ASSERT_EQ(alerts.top().tag, 105);
        ASSERT_EQ(alerts.top().buttons[2], two);
        post("iframes", ScriptValue::array(c.reposted));
        web.loads.clear();

        ASSERT_TRUE(alerts.answerTagged(105, 2));
        std::vector<std::string> loaded;
        for (const auto& request : web.loads)
            loaded.push_back(request.url);
        EXPECT_EQ(loaded, c.loads);
    }
}

// A new hand-over while the load question is up: the question about the
// earlier one goes at once, and the new one asks its own, one at a time.
TEST_F(AfterTheUserActedTest, ANewHandOverTakesTheQuestionAboutTheLastOneAway) {
    struct Case {
        const char* name;
        // What casts the next video, and its row.
        std::function<void(AfterTheUserActedTest&)> next;
        std::int64_t row;
    };
    const Case cases[] = {
        {"another row of the page (app.cast-video)", [](AfterTheUserActedTest&) {}, 1},
        {"a link handed over (a new page)",
         [](AfterTheUserActedTest& t) {
             t.web.events().loadingChanged(true);
             t.showPage("http://10.77.0.1:8080/next.html", "Next");
             t.pageLists({"http://10.77.0.1:8080/c.mp4"});
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto tv = connectedTv();
        showPage("http://10.77.0.1:8080/page.html", "Page");
        pageLists({"http://10.77.0.1:8080/a.mp4", "http://10.77.0.1:8080/b.mp4"});
        castRow(*tv, 0);
        questionDue();
        const std::size_t asked = questionsShown();
        const std::size_t open = alerts.count();

        c.next(*this);
        root->browserWiring().pickFoundVideo(c.row);
        EXPECT_EQ(alerts.count(), open - 1) << "the question about the last hand-over stayed";
        handedOver(*tv);
        queue.advance(6s);
        EXPECT_EQ(questionsShown(), asked + 1);
        EXPECT_EQ(alerts.count(), open);
        ASSERT_EQ(alerts.top().tag, CastMessages::kLoadQuestion);

        // "Yes, thanks!" on the one question: nothing more goes to the TV.
        tv->clearCalls();
        ASSERT_TRUE(alerts.answerTagged(CastMessages::kLoadQuestion, 0));
        EXPECT_EQ(alerts.count(), open - 1);
        queue.advance(10s);
        settle(*tv);
        EXPECT_EQ(tv->count("stop"), 0u);
        session.doDisconnect();
        settle(*tv);
    }
}

} // namespace
