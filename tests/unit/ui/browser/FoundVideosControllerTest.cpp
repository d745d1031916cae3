// The page scripts' messages joined to the browser screen as the program
// joins it (a real controller on a fake web view, a cast session with a
// fake TV): the state they change, the row, the share popover's address,
// the frames bar, the skip-ad toast, and the row's address handed to the TV.

#include "ui/browser/found/FoundVideosController.h"

#include "tests/support/FoundVideoOnTv.h"
#include "tests/support/RecordingToast.h"
#include "tests/support/WiredBrowserScreenFixture.h"
#include "tests/unit/streaming/HttpFetch.h"

#include "sdk/cpp/base/stringex.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <thread>
#include <vector>

using namespace orbelle::ui;

using orbelletest::RecordingToast;
using namespace std::chrono_literals;

namespace {

constexpr char kPage[] = "http://origin.test/shows/episode.html";
// The frame and player the page scripts name for a playlist they captured.
constexpr char kPlayer[] = "5d0c9a1e07b4c3f2a8e61d90:1";

// A live playlist's text at a sequence number.
std::string live(int sequence) {
    const std::string number = std::to_string(sequence);
    return "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:" + number +
           "\n#EXTINF:2.0,\nhttp://10.77.0.1:8080/s" + number + ".ts?sig=1\n";
}

std::string asData(const std::string& text) {
    return "data:application/vnd.apple.mpegurl;base64," +
           tidelink::base::base64Encode(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// A playlist as the page scripts post it: with where it came from.
ScriptValue captured(const std::string& playlist, const std::string& source = kPlayer) {
    return ScriptValue::array({playlist, source});
}

class FoundVideosControllerTest : public screentest::WiredBrowserScreenFixture {
protected:
    FoundVideosControllerTest() {
        showPage(kPage);
        web.pageTitle = "Episode";
    }

    void showPage(const std::string& address) {
        web.address = address;
        view.address = address;
    }
    void post(const std::string& name, const ScriptValue& body) { found.handleMessage(name, body); }
    // The address the TV was handed once the hand-off (reading the
    // playlist on its worker first) reached it.
    std::string handedWhenReached(orbelletest::FakeRemotePlayer& tv) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (tv.calls().empty() && std::chrono::steady_clock::now() < deadline) {
            queue.runPending();
            std::this_thread::sleep_for(2ms);
        }
        return handedOver(tv);
    }
    std::vector<std::string> foundAddresses() const {
        std::vector<std::string> addresses;
        for (const auto& video : found.found().videos.value_or(std::vector<orbelle::app::FoundVideo>{}))
            addresses.push_back(video.address);
        return addresses;
    }

    // The cast one's texts, in the form `form` gives them (a text or a data
    // address), and between them each other source's newer texts.
    void expectFollowsOnlyItsSource(const std::function<std::string(int sequence)>& form) {
        wifi = "127.0.0.1";
        auto tv = connectedTv();
        post("playVideo", captured(form(5)));
        ASSERT_TRUE(found.videoAt(0));
        root->castWiring().videoHandoff()->pick(*found.videoAt(0));
        const std::string handed = handedWhenReached(*tv);
        ASSERT_EQ(orbelletest::fetch(handed).body, live(5));

        struct Other {
            const char* what;
            // The frame and player it names; none when posted straight.
            std::optional<std::string> source;
        };
        const std::vector<Other> others = {
            {"a frame of another origin", "77e2b0c4d1a9f3e05b6c8a21:0"},
            {"another player of the same frame", "5d0c9a1e07b4c3f2a8e61d90:2"},
            {"a frame posting straight", std::nullopt},
        };
        int sequence = 5;
        int otherSequence = 1004;
        for (const Other& other : others) {
            const std::string playlist = form(otherSequence++);
            post("playVideo", other.source ? captured(playlist, *other.source) : ScriptValue::text(playlist));
            EXPECT_EQ(orbelletest::fetch(handed).body, live(sequence)) << other.what;
            post("playVideo", captured(form(++sequence)));
            EXPECT_EQ(orbelletest::fetch(handed).body, live(sequence)) << "its own newer text after " << other.what;
        }
        // A data playlist any frame lists is a text of its own.
        post("didFetchTableOfContents", ScriptValue::array({asData(live(otherSequence))}));
        EXPECT_EQ(orbelletest::fetch(handed).body, live(sequence)) << "a listed data playlist";
    }

    std::vector<FoundVideoRow::Content>& rows = browserPage.rows;
    // The root's owner of the page's found videos.
    FoundVideosController& found = foundVideos();
};

TEST_F(FoundVideosControllerTest, FoundVideoIsOfferedUnderItsAbsoluteAddressAndANewPageDropsIt) {
    orbelle::app::FoundVideo before;
    before.address = "http://origin.test/shows/before.webm";
    session.castFoundVideo(before);
    post("didFetchTableOfContents", ScriptValue::array({"clip.webm"}));

    EXPECT_EQ(foundAddresses(), std::vector<std::string>{"http://origin.test/shows/clip.webm"});
    // The new list marks nothing (the retries stay).
    EXPECT_TRUE(session.state().record && session.state().record->released);
    EXPECT_EQ(found.videoAt(0)->address, "http://origin.test/shows/clip.webm");
    EXPECT_FALSE(found.videoAt(1));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.back().text, "Tap here to cast video:");
    EXPECT_EQ(rows.back().detail, "http://origin.test/shows/clip.webm");
    EXPECT_EQ(found.firstVideoAddress(), "http://origin.test/shows/clip.webm");

    web.events().loadingChanged(true);
    EXPECT_FALSE(found.found().videos);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.back().text, "No Videolink found to cast!");
}

// The row, the share popover and the TV read the one value: a page-relative
// video on a page whose folder is percent-encoded goes to the TV under
// exactly the address the row shows.
TEST_F(FoundVideosControllerTest, TheRowShowsExactlyTheAddressTheTvIsHanded) {
    auto tv = connectedTv();
    showPage("http://10.77.0.1:8080/my%20shows/ep%201.html");
    post("videoReferer", ScriptValue::text("http://10.77.0.1:8080/my%20shows/ep%201.html"));
    post("didFetchTableOfContents", ScriptValue::array({"clip%20one.mp4"}));
    ASSERT_TRUE(rows.back().detail);
    const std::string shown = *rows.back().detail;
    EXPECT_EQ(shown, "http://10.77.0.1:8080/my%20shows/clip%20one.mp4");
    EXPECT_EQ(found.firstVideoAddress(), shown);

    // The page moves on within the document: the found video stays as found.
    showPage("http://10.77.0.1:8080/elsewhere/page.html");
    // The program's own hand-off: its first rung hands the address on as is.
    ASSERT_NE(root->castWiring().videoHandoff(), nullptr);
    root->castWiring().videoHandoff()->pick(*found.videoAt(0));
    settle(*tv);
    queue.advance(2s);
    const auto calls = tv->calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().rfind("setMediaSource " + shown + " ", 0), 0u) << calls.back();
    EXPECT_NE(calls.back().find("\"description\":\"" + shown + "\""), std::string::npos) << calls.back();
    settle(*tv);
}

// What the row says of the cast video follows the TV: its error replaces
// "Now casting:"; a TV lost while it plays is still cast to, and one that
// stays gone casts nothing.
TEST_F(FoundVideosControllerTest, TheRowShowsTheTvsErrorAndLetsGoOfALostTv) {
    auto tv = connectedTv();
    post("didFetchTableOfContents", ScriptValue::array({"clip.mp4"}));
    orbelletest::foundVideoOnTv(session, found.found().videos->front());
    found.reloadRow();
    EXPECT_EQ(rows.back().text, "Now casting:");

    tv->push(tideplay::MediaPlayerStatus(tideplay::ERROR, tideplay::ERROR_CONTENT), 0);
    queue.runPending();
    settle(*tv);
    found.reloadRow();
    EXPECT_EQ(rows.back().state, FoundVideoRow::State::TvError);
    EXPECT_EQ(rows.back().text, "The TV reports an error:");
    EXPECT_EQ(rows.back().detail, "It cannot play this video: it was not found, or its format is not supported.");

    // Playing again: the error is gone.
    tv->push(tideplay::MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD), 1000);
    queue.runPending();
    settle(*tv);
    found.reloadRow();
    EXPECT_EQ(rows.back().text, "Now casting:");

    session.deviceLost(tv);
    settle(*tv);
    found.reloadRow();
    EXPECT_EQ(rows.back().text, "Now casting:");
    queue.advance(60s);
    settle(*tv);
    found.reloadRow();
    EXPECT_EQ(rows.back().text, "Tap here to cast video:");
    EXPECT_EQ(rows.back().detail, "http://origin.test/shows/clip.mp4");
}

TEST_F(FoundVideosControllerTest, TheListTitleFollowsThePagesTitle) {
    showPage("https://m.youtube.com/watch?v=1");
    web.pageTitle = "- YouTube";
    post("playVideo", ScriptValue::text("https://cdn.example.org/v.mp4"));
    EXPECT_EQ(rows.back().detail, "- YouTube");
    web.pageTitle = "A cat - YouTube";
    web.events().titleChanged();
    found.reloadRow();
    EXPECT_EQ(rows.back().detail, "A cat - YouTube");
}

TEST_F(FoundVideosControllerTest, PlaylistBuiltInScriptIsKeptAndPlayedFromTheWebServer) {
    session.castFoundVideo(orbelle::app::FoundVideo{});
    session.recordEvent({orbelle::app::CastRecord::Event::Kind::Answered});
    session.recordEvent({orbelle::app::CastRecord::Event::Kind::Answered});
    ASSERT_EQ(session.retryRung(), (orbelle::app::HandoffRung{true, true}));
    post("playVideo", ScriptValue::text("#EXTM3U\nsegment.ts\n"));

    // Kept in memory: nothing in the documents folder.
    EXPECT_FALSE(std::filesystem::exists(root->paths().documents() + "/blob.m3u8"));
    ASSERT_TRUE(found.found().playerUrl);
    // Named on the program's web server at the machine's LAN address.
    const std::string served = "http://192.168.5.20:" + std::to_string(root->webServer().port()) + "/handed/";
    EXPECT_EQ(found.found().playerUrl->rfind(served, 0), 0u) << *found.found().playerUrl;
    EXPECT_EQ(foundAddresses(), std::vector<std::string>{*found.found().playerUrl});
    EXPECT_EQ(session.retryRung(), orbelle::app::HandoffRung{});
    EXPECT_EQ(rows.back().detail, "Blob Video");
}

// A playlist the page built names what was watched (often signed
// addresses): the web server serves it to no one before it is cast, then
// under a name nobody can guess and only while the TV has it. The TV is
// handed that name with the capture's time as query.
TEST_F(FoundVideosControllerTest, ACapturedPlaylistIsServedOnlyWhileTheTvHasIt) {
    // The hand-off reads the playlist from the web server: on loopback.
    wifi = "127.0.0.1";
    auto tv = connectedTv();
    const std::string text =
        "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4.0,\nhttp://10.77.0.1:8080/s0.ts?sig=1\n#EXT-X-ENDLIST\n";
    post("playVideo", ScriptValue::text(text));
    ASSERT_TRUE(found.found().playerUrl);
    const std::string offered = *found.found().playerUrl;
    const std::string base = "http://127.0.0.1:" + std::to_string(root->webServer().port());
    EXPECT_EQ(orbelletest::fetch(base + "/blob.m3u8").status, 404);
    EXPECT_EQ(orbelletest::fetch(offered).status, 404);

    root->castWiring().videoHandoff()->pick(*found.videoAt(0));
    const std::string handed = handedWhenReached(*tv);
    EXPECT_EQ(handed, offered);
    ASSERT_EQ(handed.rfind(base + "/handed/", 0), 0u) << handed;
    EXPECT_TRUE(std::regex_match(handed.substr(base.size()),
                                 std::regex("/handed/[0-9a-f]{32}/blob\\.m3u8\\?[0-9]+\\.[0-9]{6}")))
        << handed;
    const auto served = orbelletest::fetch(handed);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, text);

    root->castSession().doDisconnect();
    settle(*tv);
    EXPECT_EQ(orbelletest::fetch(handed).status, 404);
}

// A live playlist the page's player keeps posting: the TV re-reads the
// address it was handed and gets the newest text each time, until it no
// longer has it.
TEST_F(FoundVideosControllerTest, ACastLivePlaylistFollowsThePagesNewestCapture) {
    wifi = "127.0.0.1";
    auto tv = connectedTv();
    post("playVideo", captured(live(1)));
    root->castWiring().videoHandoff()->pick(*found.videoAt(0));
    const std::string handed = handedWhenReached(*tv);
    EXPECT_EQ(orbelletest::fetch(handed).body, live(1));

    for (int sequence = 2; sequence <= 12; ++sequence) {
        post("playVideo", captured(live(sequence)));
        const auto reread = orbelletest::fetch(handed);
        EXPECT_EQ(reread.status, 200);
        EXPECT_EQ(reread.body, live(sequence)) << "after capture " << sequence;
    }

    root->castSession().doDisconnect();
    settle(*tv);
    post("playVideo", captured(live(13)));
    EXPECT_EQ(orbelletest::fetch(handed).status, 404);
}

// A live playlist cast from one frame's player: the TV's re-reads follow
// that player's newer texts alone, whatever else the page's frames post
// meanwhile, and keep following them.
TEST_F(FoundVideosControllerTest, ACastLivePlaylistFollowsOnlyTheFrameAndPlayerItWasCastFrom) {
    expectFollowsOnlyItsSource(live);
}

TEST_F(FoundVideosControllerTest, ACastDataPlaylistFollowsOnlyTheFrameAndPlayerItWasCastFrom) {
    expectFollowsOnlyItsSource([](int sequence) { return asData(live(sequence)); });
}

// A page that posts its playlist as fast as it can costs no disk, before
// its cast and while the TV reads it: what it posted stays in memory (the
// same text and changed ones), and the cast still gives the TV the newest.
TEST_F(FoundVideosControllerTest, APageFloodingItsPlaylistWritesNothing) {
    wifi = "127.0.0.1";
    auto tv = connectedTv();
    const std::string documents = root->paths().documents();
    const auto files = [&documents] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(documents))
            names.insert(entry.path().filename().string());
        return names;
    };
    const std::set<std::string> before = files();
    const std::string same = "#EXTM3U\n#EXTINF:4.0,\ns0.ts\n";
    for (int post = 0; post < 20; ++post)
        this->post("playVideo", captured(same));
    const auto changed = [](int post) { return "#EXTM3U\n#EXTINF:4.0,\ns" + std::to_string(post) + ".ts\n"; };
    for (int post = 0; post < 200; ++post)
        this->post("playVideo", captured(changed(post)));
    EXPECT_EQ(files(), before);

    root->castWiring().videoHandoff()->pick(*found.videoAt(0));
    const std::string handed = handedWhenReached(*tv);
    EXPECT_EQ(orbelletest::fetch(handed).body, changed(199));
    for (int post = 200; post < 400; ++post)
        this->post("playVideo", captured(changed(post)));
    EXPECT_EQ(orbelletest::fetch(handed).body, changed(399));
    EXPECT_EQ(files(), before);
}

// On the video site a tapped skip-ad toast reloads the page once per
// address; the reload's flag is the found videos' own and an address change
// (through the screen) clears it.
TEST_F(FoundVideosControllerTest, SkipAdReloadsTheVideoSiteOncePerAddress) {
    showPage("https://m.youtube.com/watch?v=1");
    const auto tapToast = [this] {
        post("showAdtoast", ScriptValue::other({{"frame", "f-1"}}));
        ASSERT_FALSE(toast.completions.empty());
        toast.completions.back()(true);
    };
    tapToast();
    EXPECT_EQ(web.reloads, 1);
    EXPECT_TRUE(web.calls.empty());

    tapToast();
    EXPECT_EQ(web.reloads, 1);
    ASSERT_EQ(web.calls.size(), 1u);
    EXPECT_EQ(web.calls[0].body, "quennetSkipAd(frame);");

    web.address = "https://m.youtube.com/watch?v=2";
    web.events().uriChanged();
    tapToast();
    EXPECT_EQ(web.reloads, 2);
}

TEST_F(FoundVideosControllerTest, FramesBarShowsWhileThePageHasPlayerFrames) {
    post("iframes", ScriptValue::array({"http://player.test/embed/1"}));
    EXPECT_TRUE(view.framesButtonVisible);
    EXPECT_EQ(found.found().iframeList, std::vector<std::string>{"http://player.test/embed/1"});
}

TEST_F(FoundVideosControllerTest, SkipAdToastRelaysTheFrameTokenWhenTappedAndShowsOnceAtATime) {
    post("showAdtoast", ScriptValue::other({{"frame", "f-7"}}));
    post("showAdtoast", ScriptValue::other({{"frame", "f-8"}}));
    ASSERT_EQ(toast.shown.size(), 1u);
    EXPECT_TRUE(toast.shown[0].black);
    EXPECT_EQ(toast.shown[0].seconds, SkipAdPrompt::kToastSeconds);
    EXPECT_TRUE(found.isShowingToast());

    toast.completions[0](true);
    EXPECT_FALSE(found.isShowingToast());
    ASSERT_EQ(web.calls.size(), 1u);
    EXPECT_EQ(web.calls[0].body, "quennetSkipAd(frame);");
    EXPECT_EQ(web.calls[0].arguments.at("frame"), orbelle::ui::ScriptArgument(std::string("f-7")));

    post("showAdtoast", ScriptValue::other({{"frame", "f-9"}}));
    EXPECT_EQ(toast.shown.size(), 2u);
}

} // namespace
