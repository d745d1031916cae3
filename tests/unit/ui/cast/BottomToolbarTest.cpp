// The bottom bar's choice between the playback bar and the found-video row,
// on a manual main queue.

#include "ui/cast/BottomToolbar.h"

#include "support/ManualMainQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace orbelle::ui;
using namespace std::chrono_literals;

namespace {

// Getters return fields the test sets. Each action appends one word to calls, so the toolbar's
// hook order is checked as one vector.
struct RecordingHooks final : BottomToolbar::Hooks {
    bool loaded = false;
    int state = 0;
    bool playbar = true;
    double duration = 60;
    std::vector<std::string> calls;

    bool isMediaLoaded() const override { return loaded; }
    int mediaState() const override { return state; }
    bool playbarEnabled() const override { return playbar; }
    double streamDuration() const override { return duration; }
    void registerRemoteCommands() override { calls.push_back("register"); }
    void unregisterRemoteCommands() override { calls.push_back("unregister"); }
    void playSilentPlayer() override { calls.push_back("silent play"); }
    void pauseSilentPlayer() override { calls.push_back("silent pause"); }
    void refreshPlaybackBar() override { calls.push_back("refresh"); }
    void showPlaybackBar(bool live) override { calls.push_back(live ? "live bar" : "bar"); }
    void clearToolbarItems() override { calls.push_back("clear"); }
    void showFoundVideoRow() override { calls.push_back("row"); }
    void updateNowPlaying() override { calls.push_back("now playing"); }
};

using Calls = std::vector<std::string>;

// With media loaded, one update registers commands, starts the silent player, shows the bar and
// updates now playing, in that order. Two seconds on the manual queue run two refreshes, one per
// second, plus one silent pause. Sorting ignores how these interleave.
TEST(BottomToolbarTest, WithMediaLoadedThePlaybackBarShowsAndRefreshesEverySecond) {
    orbelletest::ManualMainQueue queue;
    RecordingHooks hooks;
    hooks.loaded = true;
    hooks.state = 4;
    BottomToolbar toolbar(hooks, queue);
    toolbar.updateTableViewPrepare();
    EXPECT_EQ(hooks.calls, (Calls{"register", "silent play", "bar", "now playing"}));
    hooks.calls.clear();
    queue.advance(2s);
    // The silent player pauses after a second because the TV is paused.
    std::sort(hooks.calls.begin(), hooks.calls.end());
    EXPECT_EQ(hooks.calls, (Calls{"refresh", "refresh", "silent pause"}));
}

TEST(BottomToolbarTest, ALiveStreamGetsTheLiveBar) {
    orbelletest::ManualMainQueue queue;
    RecordingHooks hooks;
    hooks.loaded = true;
    // A duration of zero is what marks the stream as live.
    hooks.duration = 0;
    BottomToolbar toolbar(hooks, queue);
    toolbar.updateTableViewPrepare();
    EXPECT_EQ(hooks.calls, (Calls{"register", "silent play", "live bar", "now playing"}));
}

// A later update that finds media unloaded, or the bar off, stops the refresh at once and clears
// the items. The found-video row comes a second later, with no refresh in between. Unloaded media
// also unregisters commands and pauses the silent player; loaded media with the bar off keeps both
// running.
TEST(BottomToolbarTest, OtherwiseTheRowComesInASecondLaterAndTheRefreshStops) {
    struct Case {
        bool loaded;
        bool playbar;
        Calls first;
    };
    const Case cases[] = {
        {false, true, {"unregister", "silent pause", "clear", "now playing"}},
        {true, false, {"register", "silent play", "clear", "now playing"}},
    };
    for (const auto& c : cases) {
        orbelletest::ManualMainQueue queue;
        RecordingHooks hooks;
        // The first update always starts loaded, so refreshing is on before the row under test.
        hooks.loaded = true;
        BottomToolbar toolbar(hooks, queue);
        toolbar.updateTableViewPrepare();
        EXPECT_TRUE(toolbar.refreshing());
        hooks.loaded = c.loaded;
        hooks.playbar = c.playbar;
        hooks.calls.clear();
        toolbar.updateTableViewPrepare();
        EXPECT_FALSE(toolbar.refreshing());
        EXPECT_EQ(hooks.calls, c.first);
        hooks.calls.clear();
        queue.advance(1s);
        EXPECT_EQ(hooks.calls.back(), "row");
        EXPECT_EQ(std::count(hooks.calls.begin(), hooks.calls.end(), "refresh"), 0);
    }
}

// The toolbar is destroyed while its queued per-second work is still pending. Advancing the queue
// afterward must reach no hook.
TEST(BottomToolbarTest, ALaterContinuationOfAGoneToolbarDoesNothing) {
    orbelletest::ManualMainQueue queue;
    RecordingHooks hooks;
    {
        BottomToolbar toolbar(hooks, queue);
        toolbar.updateTableViewPrepare();
    }
    hooks.calls.clear();
    queue.advance(2s);
    EXPECT_TRUE(hooks.calls.empty());
}

} // namespace
