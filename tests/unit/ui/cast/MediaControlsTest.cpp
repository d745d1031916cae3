// The bottom bar's choice, the now-playing value and the media-control
// commands over a real cast session connected to a fake TV, on a manual
// main queue.

#include "tests/support/CastFixture.h"

#include "app/shell/SilentPlayer.h"
#include "ui/cast/MediaControls.h"

#include <optional>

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

    // The TV plays this cast (the status known, no splash).
    std::shared_ptr<orbelletest::FakeRemotePlayer> casting(int mediaState = tideplay::PLAYING,
                                                           double duration = 120) {
        auto tv = connected("Some video");
        settle(*tv);
        tv->clearCalls();
        setMedia(mediaState, duration);
        return tv;
    }
    void setMedia(int mediaState, double duration) {
        auto& state = session.state();
        state.isSplashLoaded = false;
        state.mediaState = mediaState;
        state.mediaPlayerStatus = tideplay::MediaPlayerStatus(mediaState, tideplay::GOOD);
        state.mediaPlayerInfo = tideplay::MediaPlayerInfo("", R"({"title":"http://10.77.0.1"})", "");
        state.streamDuration = duration;
        state.streamPosition = 30;
    }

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
        bool connected;
        bool statusKnown;
        bool splash;
        int state;
        bool loaded;
        bool playing;
    };
    const Case cases[] = {
        {"playing", true, true, false, tideplay::PLAYING, true, true},
        {"paused", true, true, false, tideplay::PAUSED, true, false},
        {"seeking", true, true, false, tideplay::SEEKING, true, false},
        {"done", true, true, false, tideplay::DONE, false, false},
        {"ready", true, true, false, tideplay::READY_TO_PLAY, false, false},
        {"the splash image", true, true, true, tideplay::PLAYING, false, true},
        {"no status yet", true, false, false, tideplay::PLAYING, false, false},
        {"not connected", false, true, false, tideplay::PLAYING, false, false},
    };
    casting();
    for (const Case& c : cases) {
        auto& state = session.state();
        state.isConnected = c.connected;
        state.isSplashLoaded = c.splash;
        state.mediaState = c.state;
        if (c.statusKnown)
            state.mediaPlayerStatus = tideplay::MediaPlayerStatus(c.state, tideplay::GOOD);
        else
            state.mediaPlayerStatus.reset();
        EXPECT_EQ(controls.isMediaLoaded(), c.loaded) << c.name;
        EXPECT_EQ(controls.isPlayingMedia(), c.playing) << c.name;
    }
}

TEST_F(MediaControlsTest, LoadedMediaBringsTheBarAndTheCommandsAndTheEndTakesThemAway) {
    settings.setBool(orbelle::app::setting::kPlaybar, true);
    casting();
    controls.updateTableViewPrepare();
    EXPECT_EQ(rowShown, false);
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
    session.state().mediaState = tideplay::DONE;
    published.clear();
    controls.updateTableViewPrepare();
    EXPECT_EQ(barShown, false);
    EXPECT_FALSE(silent.playing());
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0], NowPlaying{});
    EXPECT_EQ(rowShown, false);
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
    session.state().mediaState = tideplay::DONE;
    controls.updateTableViewPrepare();
    setMedia(tideplay::PLAYING, 60);
    controls.updateTableViewPrepare();
    EXPECT_EQ(published.back().castNumber, first + 1);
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
