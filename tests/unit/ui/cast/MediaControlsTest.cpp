// The bottom bar's choice, the now-playing value and the media-control
// commands over a real cast session connected to a fake TV, on a manual
// main queue.

#include "tests/support/CastFixture.h"
#include "tests/support/FoundVideoOnTv.h"

#include "app/base/SilentPlayer.h"
#include "ui/cast/MediaControls.h"

#include <functional>
#include <optional>
#include <thread>

namespace {

using orbelle::app::NowPlaying;
using orbelle::ui::MediaControls;
using orbelle::ui::PlaybackBar;
using namespace std::chrono_literals;

class FakeBarView : public PlaybackBar::View {
public:
    std::optional<PlaybackBar::Arrangement> arrangement;
    std::string current;

    void setArrangement(PlaybackBar::Arrangement value) override { arrangement = value; }
    void setEnabled(const PlaybackBar::Enabled&) override {}
    void setCurrentTime(const std::string& text) override { current = text; }
    void setTotalTime(const std::string&) override {}
    void setSliderValue(double) override {}
};

class MediaControlsTest : public casttest::CastFixture {
protected:
    MediaControlsTest() {
        controls.setNowPlayingHandler([this](const NowPlaying& value) { published.push_back(value); });
    }

    // The TV plays this cast (the status known, no splash), 30 s in.
    std::shared_ptr<orbelletest::FakeRemotePlayer> casting(int mediaState = tideplay::PLAYING,
                                                           double duration = 120) {
        tv = connected("Some video");
        settle(*tv);
        setMedia(mediaState, duration);
        tv->clearCalls();
        return tv;
    }
    // A found video goes to the TV, which reports it.
    void setMedia(int mediaState, double duration) {
        tv->setMediaInfo(tideplay::MediaPlayerInfo("", R"({"title":"http://10.77.0.1"})", ""));
        orbelletest::foundVideoOnTv(session, orbelle::app::FoundVideo{});
        reports(*tv, mediaState, 30, duration);
    }
    // The TV finished the video.
    void done() {
        tv->push(tideplay::MediaPlayerStatus(tideplay::DONE, tideplay::GOOD), 0);
        queue.runPending();
        ASSERT_EQ(session.state().mediaState, tideplay::DONE);
    }

    std::shared_ptr<orbelletest::FakeRemotePlayer> tv;
    FakeBarView barView;
    std::optional<bool> barShown;
    std::optional<bool> rowShown;
    orbelle::app::SilentPlayer silent;
    std::vector<NowPlaying> published;
    MediaControls controls{MediaControls::Dependencies{
        queue,
        session,
        settings,
        barView,
        [this](bool shown) { barShown = shown; },
        [this](bool shown) { rowShown = shown; },
        &silent,
        {},
        {},
    }};
};

TEST_F(MediaControlsTest, LoadedAndPlayingFollowConnectionStatusStateAndSplash) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool loaded;
        bool playing;
    };
    const auto reporting = [this](int state) { return [this, state] { casting(state); }; };
    const Case cases[] = {
        // A fresh connection whose status the TV has not told yet.
        {"no status yet",
         [this] {
             auto fresh = player("uuid-tv", "Living room");
             fresh->holding("getStatus");
             discover(fresh);
             picker.chooseDevice();
             alerts.answerTop(0);
             settle(*fresh);
             ASSERT_TRUE(session.state().isConnected);
         },
         false, false},
        {"playing", reporting(tideplay::PLAYING), true, true},
        {"paused", reporting(tideplay::PAUSED), true, false},
        {"seeking", reporting(tideplay::SEEKING), true, false},
        {"done",
         [this] {
             casting();
             done();
         },
         false, false},
        {"ready", reporting(tideplay::READY_TO_PLAY), false, false},
        // A TV that shows media of another program gets the splash.
        {"the splash image", [this] { connected("Some video"); }, false, true},
        {"not connected",
         [this] {
             casting();
             session.doDisconnect();
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        EXPECT_EQ(controls.isMediaLoaded(), c.loaded);
        EXPECT_EQ(controls.isPlayingMedia(), c.playing);
        session.doDisconnect();
        for (auto& tv : made)
            settle(*tv);
    }
}

TEST_F(MediaControlsTest, LoadedMediaBringsTheBarAndTheCommandsAndTheEndTakesThemAway) {
    settings.setBool(orbelle::app::setting::kPlaybar, true);
    casting();
    controls.updateTableViewPrepare();
    // The page's next video stays on offer beside the bar.
    EXPECT_EQ(rowShown, true);
    EXPECT_EQ(barShown, true);
    EXPECT_EQ(barView.arrangement, PlaybackBar::Arrangement::Pause);
    EXPECT_TRUE(silent.playing());
    ASSERT_EQ(published.size(), 1u);
    NowPlaying expected;
    expected.commandsRegistered = true;
    expected.loaded = true;
    expected.mediaState = tideplay::PLAYING;
    expected.castNumber = published[0].castNumber;
    expected.album = "http://10.77.0.1";
    expected.position = 30;
    expected.duration = 120;
    EXPECT_EQ(published[0], expected);

    // Every second the bar redraws and the position the desktop reads
    // follows.
    queue.advance(2s);
    EXPECT_EQ(barView.current, "0:32");
    EXPECT_DOUBLE_EQ(published.back().position, 32);

    // The TV finished.
    done();
    published.clear();
    controls.updateTableViewPrepare();
    EXPECT_EQ(barShown, false);
    EXPECT_FALSE(silent.playing());
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0], NowPlaying{});
    rowShown.reset();
    queue.advance(1s);
    EXPECT_EQ(rowShown, true);
    // The refresh stopped with the bar.
    published.clear();
    queue.advance(3s);
    EXPECT_TRUE(published.empty());
}

TEST_F(MediaControlsTest, ALiveStreamGetsTheLiveBarAndAPausedOneLetsTheSilentPlayerRest) {
    settings.setBool(orbelle::app::setting::kPlaybar, true);
    casting(tideplay::PAUSED, 0);
    controls.updateTableViewPrepare();
    EXPECT_EQ(barView.arrangement, PlaybackBar::Arrangement::PauseLive);
    EXPECT_DOUBLE_EQ(published.back().duration, 0);
    EXPECT_TRUE(silent.playing());
    queue.advance(1s);
    EXPECT_EQ(barView.arrangement, PlaybackBar::Arrangement::PlayLive);
    EXPECT_FALSE(silent.playing());
}

TEST_F(MediaControlsTest, WithThePlaybarOffTheRowStaysAndTheCommandsStillCome) {
    settings.setBool(orbelle::app::setting::kPlaybar, false);
    casting();
    controls.updateTableViewPrepare();
    EXPECT_EQ(barShown, false);
    queue.advance(1s);
    EXPECT_EQ(rowShown, true);
    EXPECT_TRUE(controls.commandsRegistered());
    EXPECT_TRUE(published.back().commandsRegistered);
}

TEST_F(MediaControlsTest, EachCastIsANewTrack) {
    casting();
    controls.updateTableViewPrepare();
    const auto first = published.back().castNumber;
    controls.updateTableViewPrepare();
    EXPECT_EQ(published.back().castNumber, first);
    done();
    controls.updateTableViewPrepare();
    setMedia(tideplay::PLAYING, 60);
    controls.updateTableViewPrepare();
    EXPECT_EQ(published.back().castNumber, first + 1);
}

// A TV lost from the search while it played is taken as playing for a
// while: the desktop keeps its last state and metadata, as the same track,
// until the TV is found again or given up.
TEST_F(MediaControlsTest, WhileALostTvIsTakenAsPlayingTheDesktopKeepsWhatItShowed) {
    const auto lose = [this] {
        std::thread([this] { session.discoveryListener()->deviceLost(tv); }).join();
        queue.runPending();
        controls.updateTableViewPrepare();
    };
    casting();
    controls.updateTableViewPrepare();
    const NowPlaying shown = published.back();
    ASSERT_TRUE(shown.loaded);
    ASSERT_EQ(shown.mediaState, tideplay::PLAYING);

    lose();
    EXPECT_EQ(published.back(), shown);
    // Its controls act on it meanwhile: it may well be reached.
    tv->clearCalls();
    controls.pause();
    controls.play();
    EXPECT_EQ(tv->calls(), (std::vector<std::string>{"pause", "play"}));
    settle(*tv);
    queue.advance(30s);
    controls.updateTableViewPrepare();
    EXPECT_EQ(published.back(), shown);

    // Found again, still playing: the same track goes on.
    discover(tv);
    settle(*tv);
    queue.advance(2s);
    settle(*tv);
    controls.updateTableViewPrepare();
    EXPECT_TRUE(published.back().loaded);
    EXPECT_EQ(published.back().castNumber, shown.castNumber);

    // Gone past the grace time: stopped.
    lose();
    EXPECT_TRUE(published.back().loaded);
    queue.advance(60s);
    controls.updateTableViewPrepare();
    EXPECT_EQ(published.back(), NowPlaying{});
}

TEST_F(MediaControlsTest, RemoteCommandsDriveTheSelectedTv) {
    settings.setInteger(orbelle::app::setting::kInterval, 10);
    auto tv = casting();
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { controls.play(); }, "play"},
        {[&] { controls.pause(); }, "pause"},
        {[&] { controls.fastForward(); }, "seekToPosition 10000 1"},
        {[&] { controls.rewind(); }, "seekToPosition -10000 1"},
        {[&] { controls.seekBy(-2500); }, "seekToPosition -2500 1"},
        {[&] { controls.seekTo(30); }, "seekToPosition 30000 0"},
    };
    for (const auto& [command, call] : cases) {
        command();
        EXPECT_EQ(tv->calls(), std::vector<std::string>{call});
        settle(*tv);
        queue.advance(3s);
        settle(*tv);
        tv->clearCalls();
    }
}

} // namespace
