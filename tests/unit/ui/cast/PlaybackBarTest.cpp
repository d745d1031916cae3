// The playback bar over a real cast session connected to a fake TV, on a
// manual main queue: what the labels, slider and buttons show, and what
// the TV is asked.

#include "tests/support/CastFixture.h"
#include "tests/support/FoundVideoOnTv.h"

#include "ui/cast/PlaybackBar.h"

#include <cstdint>
#include <limits>
#include <optional>

namespace {

using orbelle::ui::PlaybackBar;
using Arrangement = PlaybackBar::Arrangement;
using Enabled = PlaybackBar::Enabled;
using namespace std::chrono_literals;

// Records only the last value each setter received. An empty field means the bar has not called
// that setter since the last forget(), so a test can tell which parts a redraw left alone.
class FakeBarView : public PlaybackBar::View {
public:
    std::optional<Arrangement> arrangement;
    std::optional<Enabled> enabled;
    std::optional<std::string> current;
    std::optional<std::string> total;
    std::optional<double> slider;

    void setArrangement(Arrangement value) override { arrangement = value; }
    void setEnabled(const Enabled& value) override { enabled = value; }
    void setCurrentTime(const std::string& text) override { current = text; }
    void setTotalTime(const std::string& text) override { total = text; }
    void setSliderValue(double value) override { slider = value; }
    // Assigning a default-constructed view empties every field at once, so any setter the bar
    // calls afterwards is the only one that shows.
    void forget() { *this = FakeBarView(); }
};

// Value-initialised, so all four flags are false. Rows that expect every control disabled compare
// against it.
constexpr Enabled kAllOff{};
constexpr Enabled kAllOn{true, true, true, true};

// The view is declared before the bar, so it already exists when the bar is constructed with a
// reference to it. Reordering the two members would hand the bar an unconstructed view.
class PlaybackBarTest : public casttest::CastFixture {
protected:
    // A found video of two minutes on the TV, 30 s in.
    std::shared_ptr<orbelletest::FakeRemotePlayer> playing() {
        // Starts every test from the same state: connected, a found video loaded, and the TV
        // reporting PLAYING at 30 s of 120 s. The calls and the view are then cleared, so checks
        // see only what the test itself causes.
        auto tv = connected("Some video");
        settle(*tv);
        orbelletest::foundVideoOnTv(session, orbelle::app::FoundVideo{});
        reports(*tv, tideplay::PLAYING, 30, 120);
        tv->clearCalls();
        view.forget();
        return tv;
    }

    FakeBarView view;
    PlaybackBar bar{queue, session, settings, view};
};

TEST(PlaybackBarFormatTest, SecondsAreRoundedBeforeTheFormatIsChosen) {
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"},       {59.4, "0:59"},       {59.5, "1:00"},        {61, "1:01"},
        {3599.4, "59:59"}, {3599.5, "1:00:00"}, {3600, "1:00:00"},    {36000 + 62, "10:01:02"},
        // Within 0:00 and the longest media shown.
        {-5, "0:00"},      {359999.4, "99:59:59"}, {360000, "99:59:59"}, {9223372036854775.807, "99:59:59"},
    };
    // Streaming the input into the failure message names the row that failed.
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(PlaybackBar::formattedTime(seconds), text) << seconds;
}

// Each row sets up the session's state, redraws once, and checks every part of the view plus the
// stream position the redraw leaves behind.
TEST_F(PlaybackBarTest, RedrawFollowsTheState) {
    struct Case {
        const char* name;
        int mediaState;
        double duration;
        double position;
        bool pushed;
        bool pending;
        bool dragging;
        Enabled enabled;
        std::optional<std::string> current;
        std::optional<std::string> total;
        std::optional<double> slider;
        std::optional<Arrangement> arrangement;
        // The stream position after the redraw. Playing without a pushed position gains one second
        // (30 becomes 31). A pushed, paused, seeking, pending or unknown-duration row keeps its
        // value.
        double positionAfter;
    };
    const Case cases[] = {
        {"playing runs on a second", tideplay::PLAYING, 120, 30, false, false, false, kAllOn, "0:31", "2:00",
         31.0 / 120, Arrangement::Pause, 31},
        {"a pushed position stands", tideplay::PLAYING, 120, 30, true, false, false, kAllOn, "0:30", "2:00",
         30.0 / 120, Arrangement::Pause, 30},
        {"paused stands", tideplay::PAUSED, 120, 30, false, false, false, kAllOn, "0:30", "2:00", 30.0 / 120,
         Arrangement::Play, 30},
        {"seeking shows pause", tideplay::SEEKING, 120, 30, true, false, false, kAllOn, "0:30", "2:00", 30.0 / 120,
         Arrangement::Pause, 30},
        {"pending disables", tideplay::PLAYING, 120, 30, true, true, false, kAllOff, {}, {}, {}, Arrangement::Pause,
         30},
        {"first second disables", tideplay::PLAYING, 120, 1, true, false, false, kAllOff, {}, {}, {},
         Arrangement::Pause, 1},
        {"unknown duration disables", tideplay::PAUSED, -1, -1, false, false, false, kAllOff, {}, {}, {},
         Arrangement::Play, -1},
        {"dragging leaves labels and slider", tideplay::PLAYING, 120, 30, false, false, true, kAllOn, {}, {}, {},
         Arrangement::Pause, 31},
        {"live", tideplay::PLAYING, 0, 30, false, false, false, Enabled{false, true, false, false}, "Live", "", {},
         Arrangement::PauseLive, 30},
        {"live paused", tideplay::PAUSED, 0, 30, false, false, false, Enabled{false, true, false, false}, "Live",
         "", {}, Arrangement::PlayLive, 30},
        {"live pending", tideplay::PLAYING, 0, 30, false, true, false, kAllOff, "Live", "", {},
         Arrangement::PauseLive, 30},
        {"ready to play keeps the arrangement", tideplay::READY_TO_PLAY, 120, 30, true, false, false, kAllOn, "0:30",
         "2:00", 30.0 / 120, {}, 30},
    };
    auto tv = playing();
    const auto& state = session.state();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session.seekSettled();
        // Argument order is position then duration, which is the reverse of the Case fields.
        reports(*tv, c.mediaState, c.position, c.duration);
        if (c.pushed) {
            // The position travels in milliseconds (30 s becomes 30000). runPending delivers the
            // push on the main queue, which sets isStreamPositionUpdated as checked below.
            tv->push(tideplay::MediaPlayerStatus(c.mediaState, tideplay::GOOD),
                     static_cast<std::int64_t>(c.position * 1000));
            queue.runPending();
        }
        // Starting a seek makes pendingUpdate true. The "pending" rows expect that to disable
        // every control.
        if (c.pending)
            session.seekTo(45, {});
        // These assertions confirm the setup reached the intended state, so a failed expectation
        // afterwards points at the bar and not the setup.
        ASSERT_EQ(state.mediaState, c.mediaState);
        ASSERT_EQ(state.streamDuration, c.duration);
        ASSERT_EQ(state.streamPosition, c.position);
        ASSERT_EQ(state.isStreamPositionUpdated, c.pushed);
        ASSERT_EQ(state.pendingUpdate, c.pending);
        if (c.dragging)
            bar.touchDown();
        view.forget();
        bar.redraw();
        EXPECT_EQ(view.enabled, c.enabled);
        EXPECT_EQ(view.current, c.current);
        EXPECT_EQ(view.total, c.total);
        ASSERT_EQ(view.slider.has_value(), c.slider.has_value());
        if (c.slider) {
            EXPECT_DOUBLE_EQ(*view.slider, *c.slider);
        }
        EXPECT_EQ(view.arrangement, c.arrangement);
        EXPECT_DOUBLE_EQ(state.streamPosition, c.positionAfter);
        // In every row the redraw consumes the pushed-position flag, so the next redraw counts on
        // from that position.
        EXPECT_FALSE(state.isStreamPositionUpdated);
        // Releasing the slider also seeks. Advancing 3 s and settling lets that seek's two-second
        // hold end before the next row.
        if (c.dragging)
            bar.touchUp(0.5);
        EXPECT_FALSE(bar.dragging());
        queue.advance(3s);
        settle(*tv);
    }
}

// A TV that reports 2^63-1 ms, or a position past the end: the labels and
// the slider stay within the duration and the longest media shown, and so
// does a seek with the slider.
TEST_F(PlaybackBarTest, AbsurdTimesAreShownWithinTheDurationAndTheLongestMedia) {
    // Stands for a TV reporting the largest 64-bit millisecond value.
    constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* name;
        std::int64_t positionMs;
        std::int64_t durationMs;
        const char* current;
        const char* total;
        // A duration shown clamped to 359999 s puts 30 s at 30/359999 of the slider.
        double slider;
        // Dragging to the end seeks to the clamped duration in milliseconds, for example 359999 s
        // becomes 359999000.
        const char* seekToEnd;
    };
    const Case cases[] = {
        {"a duration of 2^63-1 ms", 30000, kMost, "0:30", "99:59:59", 30.0 / 359999, "seekToPosition 359999000 0"},
        {"a position of 2^63-1 ms", kMost, 120000, "2:00", "2:00", 1, "seekToPosition 120000 0"},
        {"a position past the end", 500000, 120000, "2:00", "2:00", 1, "seekToPosition 120000 0"},
        {"both", kMost, kMost, "99:59:59", "99:59:59", 1, "seekToPosition 359999000 0"},
    };
    auto tv = playing();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reportsMilliseconds(*tv, tideplay::PAUSED, c.positionMs, c.durationMs);
        view.forget();
        bar.redraw();
        EXPECT_EQ(view.current, c.current);
        EXPECT_EQ(view.total, c.total);
        ASSERT_TRUE(view.slider.has_value());
        EXPECT_DOUBLE_EQ(*view.slider, c.slider);
        bar.touchDown();
        // While dragging, moving the slider to 1 previews the end, so the current label matches
        // the total label.
        bar.sliderValueChanged(1);
        EXPECT_EQ(view.current, c.total);
        // Clearing the calls here leaves only the seek sent on release.
        tv->clearCalls();
        bar.touchUp(1);
        EXPECT_EQ(tv->calls(), (std::vector<std::string>{c.seekToEnd}));
        settle(*tv);
        queue.advance(3s);
    }
}

// Three redraws take 30 s to 33 s. A status carrying 50000 ms then sets 50 s, and that redraw
// shows it without adding a second.
TEST_F(PlaybackBarTest, WithoutPushedPositionsAPlayingVideoGainsASecondPerRedraw) {
    playing();
    for (int i = 0; i < 3; ++i)
        bar.redraw();
    EXPECT_EQ(view.current, "0:33");
    session.onStatusChange(tideplay::MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD), 50000);
    bar.redraw();
    EXPECT_EQ(view.current, "0:50");
}

TEST_F(PlaybackBarTest, NothingIsDrawnWhenNotConnected) {
    auto tv = playing();
    // Once disconnected, a redraw must set none of the view's parts.
    session.doDisconnect();
    settle(*tv);
    ASSERT_FALSE(session.state().isConnected);
    view.forget();
    bar.redraw();
    EXPECT_FALSE(view.enabled || view.current || view.arrangement || view.slider);
}

TEST_F(PlaybackBarTest, ReleasingTheSliderSeeksToItsShareOfTheDuration) {
    // Positions are the slider value times 120 s, and the TV is asked in milliseconds. 0.999 gives
    // 119.88 s, which is cut to 119 s. Values at or below 0 seek to 1 s, and values above 1 seek
    // to the end.
    const std::pair<double, const char*> cases[] = {
        {0, "seekToPosition 1000 0"},       // the very start seeks to 1 s
        {-0.3, "seekToPosition 1000 0"},    // clamped, then 1 s
        {0.5, "seekToPosition 60000 0"},
        {0.999, "seekToPosition 119000 0"}, // cut to whole seconds
        {1.7, "seekToPosition 120000 0"},   // clamped to the end
    };
    auto tv = playing();
    for (const auto& [value, call] : cases) {
        bar.touchDown();
        bar.touchUp(value);
        EXPECT_FALSE(bar.dragging());
        EXPECT_EQ(tv->calls(), std::vector<std::string>{call}) << value;
        settle(*tv);
        // Lets the previous seek's hold end so the next release is not blocked.
        queue.advance(3s);
        tv->clearCalls();
    }
}

TEST_F(PlaybackBarTest, MovingTheSliderPreviewsTheTimeAndSendsNothing) {
    auto tv = playing();
    bar.touchDown();
    // 0.25 of 120 s previews 0:30, and 0.75 previews 1:30. Nothing is sent while dragging.
    bar.sliderValueChanged(0.25);
    EXPECT_EQ(view.current, "0:30");
    bar.sliderValueChanged(0.75);
    EXPECT_EQ(view.current, "1:30");
    // The redraw goes on meanwhile, but leaves the preview.
    bar.redraw();
    EXPECT_EQ(view.current, "1:30");
    EXPECT_TRUE(tv->calls().empty());

    // With a duration of 0 there is no share of a length to preview, so moving the slider sets no
    // current label.
    reports(*tv, tideplay::PLAYING, 30, 0);
    view.forget();
    bar.sliderValueChanged(0.5);
    EXPECT_FALSE(view.current);
}

TEST_F(PlaybackBarTest, ASeekHoldsTheControlsUntilTwoSecondsAfterItsAnswer) {
    auto tv = playing();
    std::vector<double> seeked;
    bar.setSeekedHandler([&](double seconds) { seeked.push_back(seconds); });
    // Succeeding and failing seeks behave alike. The controls are held from the request until two
    // seconds after its answer, and the seeked handler gets the target either way.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failed seek" : "seek");
        tv->failing("seekToPosition", fails);
        seeked.clear();
        tv->clearCalls();
        view.forget();
        // 45 s goes out as 45000 ms, and the bar redraws at once with all controls disabled.
        bar.seekCastMedia(45);
        EXPECT_TRUE(session.state().pendingUpdate);
        EXPECT_EQ(view.enabled, kAllOff); // redrawn at once
        EXPECT_EQ(tv->calls(), std::vector<std::string>{"seekToPosition 45000 0"});
        // No answer yet: the controls wait however long it takes.
        queue.advance(10s);
        EXPECT_TRUE(session.state().pendingUpdate);
        tv->completeAll();
        queue.runPending();
        EXPECT_EQ(seeked, std::vector<double>{45});
        // At 1.9 s after the answer the hold is still on, and at exactly 2 s it ends.
        queue.advance(1900ms);
        EXPECT_TRUE(session.state().pendingUpdate);
        queue.advance(100ms);
        EXPECT_FALSE(session.state().pendingUpdate);
        settle(*tv);
    }
}

TEST_F(PlaybackBarTest, AnAnswerAfterTheBarWentChangesNothing) {
    auto tv = playing();
    int seeked = 0;
    {
        FakeBarView otherView;
        PlaybackBar other(queue, session, settings, otherView);
        other.setSeekedHandler([&](double) { ++seeked; });
        other.seekCastMedia(45);
    }
    // The bar that asked was destroyed before the answer came. Its handler is never called, and
    // the session's pendingUpdate stays set after the answer.
    settle(*tv);
    queue.advance(3s);
    EXPECT_EQ(seeked, 0);
    EXPECT_TRUE(session.state().pendingUpdate);
}

TEST_F(PlaybackBarTest, ButtonsSendTheirCommandsToTheSelectedTv) {
    // With an interval of 30, fast-forward and rewind ask for +30000 ms and -30000 ms.
    settings.setInteger(orbelle::app::setting::kInterval, 30);
    auto tv = playing();
    // A table of member-function pointers, called as (bar.*button)(), runs every button through
    // the same checks.
    const std::pair<void (PlaybackBar::*)(), const char*> cases[] = {
        {&PlaybackBar::play, "play"},
        {&PlaybackBar::pause, "pause"},
        {&PlaybackBar::stop, "stop"},
        {&PlaybackBar::fastForward, "seekToPosition 30000 1"},
        {&PlaybackBar::rewind, "seekToPosition -30000 1"},
    };
    for (const auto& [button, call] : cases) {
        (bar.*button)();
        EXPECT_EQ(tv->calls(), std::vector<std::string>{call});
        settle(*tv);
        tv->clearCalls();
    }
    // A skip leaves the controls alone.
    EXPECT_FALSE(session.state().pendingUpdate);

    // Lost from the search while it plays, it is still the TV cast to:
    // the buttons reach it, and Stop gives it up (it pushes no more).
    session.deviceLost(tv);
    // The lost TV still receives pause. Stop also removes the status listener, after which the
    // session counts as disconnected.
    bar.pause();
    bar.stop();
    EXPECT_EQ(tv->calls(), (std::vector<std::string>{"pause", "stop", "removeStatusListener"}));
    settle(*tv);
    tv->clearCalls();
    ASSERT_FALSE(session.state().isConnected);
    // Without a connection these reach the TV with nothing.
    bar.play();
    bar.stop();
    bar.setPlaybackPercent(0.5);
    EXPECT_TRUE(tv->calls().empty());
}

TEST_F(PlaybackBarTest, ResetPutsTheLabelsAndSliderBackAndEndsADrag) {
    playing();
    bar.touchDown();
    // A reset during a drag puts both labels at 0:00 and the slider at 0, and ends the drag.
    bar.resetInterfaceElements();
    EXPECT_EQ(view.current, "0:00");
    EXPECT_EQ(view.total, "0:00");
    EXPECT_EQ(view.slider, 0.0);
    EXPECT_FALSE(bar.dragging());
}

} // namespace
