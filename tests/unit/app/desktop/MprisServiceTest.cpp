/*
 * Drives MprisService over a D-Bus session bus started just for this program, reading and calling
 * it with the playerctl and gdbus command-line clients. The service lives on the test thread's
 * GLib main context, so each client runs from a second thread while serveUntil keeps dispatching
 * that context until the client ends. Tests publish a NowPlaying through update and then check
 * three things: the properties clients read, the commands method calls turn into on
 * RecordingCommands, and which property changes are signalled.
 */
#include "app/desktop/MprisService.h"
#include "app/desktop/RemoteCommands.h"

#include "tests/support/ChildProcess.h"

#include <giomm/init.h>
#include <glib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orbelle::app {
namespace {

using namespace std::chrono_literals;

// loaded and playing answer the service's state queries. Each command appends its name, with any
// seek amount, to calls, so a test can compare the exact sequence.
struct RecordingCommands final : RemoteCommands {
    bool isMediaLoaded() const override { return loaded; }
    bool isPlayingMedia() const override { return playing; }
    void play() override { calls.push_back("play"); }
    void pause() override { calls.push_back("pause"); }
    void fastForward() override { calls.push_back("fastForward"); }
    void rewind() override { calls.push_back("rewind"); }
    void seekBy(std::int64_t ms) override { calls.push_back("seekBy " + std::to_string(ms)); }
    void seekTo(std::int64_t s) override { calls.push_back("seekTo " + std::to_string(s)); }
    void raise() override { calls.push_back("raise"); }
    void quit() override { calls.push_back("quit"); }
    bool loaded = true;
    bool playing = true;
    std::vector<std::string> calls;
};

// One private session bus for the whole program: GIO keeps its session
// connection for the life of the process.
class PrivateSessionBus : public ::testing::Environment {
public:
    void SetUp() override {
        daemon_ = std::make_unique<orbelletest::ChildProcess>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"});
        // --print-address=1 makes the daemon print its address on stdout. The address is exported
        // before Gio::init so GIO's session connection goes to this daemon.
        const auto address = daemon_->readLine(10s);
        ASSERT_TRUE(address) << "dbus-daemon printed no address";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
        Gio::init();
    }
    void TearDown() override { daemon_.reset(); }

private:
    std::unique_ptr<orbelletest::ChildProcess> daemon_;
};
// AddGlobalTestEnvironment takes ownership of the environment, and registering at namespace scope
// sets the bus up before the first test.
const auto* const bus = ::testing::AddGlobalTestEnvironment(new PrivateSessionBus);

// Iterates the main context until the condition holds (false after 10 s).
template <typename Condition> bool serveUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // A non-blocking iteration returns false when nothing was dispatched, and the loop then
        // sleeps a millisecond instead of spinning.
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Runs a bus client to its end while the service answers on this thread.
std::string runClient(const std::vector<std::string>& argv) {
    std::string output;
    std::atomic<bool> done{false};
    // The client cannot run on this thread, because the service answers its call only while this
    // thread iterates the main context. output is written by the client thread and read only after
    // join.
    std::thread client([&] {
        orbelletest::ChildProcess child(argv);
        output = child.readAll(10s);
        child.wait(5s);
        done = true;
    });
    serveUntil([&] { return done.load(); });
    client.join();
    // Trailing newlines are stripped so expectations compare the bare printed value.
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

std::vector<std::string> call(const std::string& method, std::vector<std::string> arguments = {}) {
    std::vector<std::string> argv{"gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.orbelle",
                                  "--object-path", "/org/mpris/MediaPlayer2", "--method", method};
    // Extra arguments follow the method name. A caller passes -- before a negative number so gdbus
    // does not take it as an option.
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

std::string property(const std::string& name) {
    return runClient(call("org.freedesktop.DBus.Properties.Get", {"org.mpris.MediaPlayer2.Player", name}));
}

// Position 12.5 s and duration 120 s appear on the bus as 12500000 and 120000000 microseconds. The
// tests show state 3 and 5 as Playing and 4 as Paused.
NowPlaying playing(std::int32_t state = 3) {
    NowPlaying now;
    now.commandsRegistered = true;
    now.loaded = true;
    now.mediaState = state;
    now.castNumber = 7;
    now.album = "http://10.77.0.1";
    now.position = 12.5;
    now.duration = 120;
    return now;
}

class MprisServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        service_ = std::make_unique<MprisService>(commands_, MprisService::Options{
                                                                 .artUrl = "file:///usr/share/orbelle/icon.png",
                                                             });
        // Clients address the service by its bus name, so no test may start before the name is
        // owned.
        ASSERT_TRUE(serveUntil([this] { return service_->owned(); }));
    }

    // Declared before service_, so it is built first and destroyed only after the service made
    // from it.
    RecordingCommands commands_;
    std::unique_ptr<MprisService> service_;
};

TEST_F(MprisServiceTest, DesktopControlsReadTheTrack) {
    service_->update(playing());
    EXPECT_EQ(runClient({"playerctl", "-p", "orbelle", "status"}), "Playing");
    EXPECT_EQ(runClient({"playerctl", "-p", "orbelle", "metadata", "xesam:title"}), "Orbelle (Razu TV)");
    EXPECT_EQ(runClient({"playerctl", "-p", "orbelle", "metadata", "xesam:album"}), "http://10.77.0.1");
    EXPECT_EQ(runClient({"playerctl", "-p", "orbelle", "metadata", "mpris:length"}), "120000000");
    EXPECT_EQ(property("Position"), "(<int64 12500000>,)");
    // Identity belongs to the root interface, so it is read with an explicit Properties.Get rather
    // than through property.
    EXPECT_EQ(runClient(call("org.freedesktop.DBus.Properties.Get", {"org.mpris.MediaPlayer2", "Identity"})),
              "(<'Orbelle'>,)");
}

// A TV that reports 2^63-1 ms, or a position past the end: the length and
// the position stay within the longest media shown (99:59:59) and the
// position within the length.
TEST_F(MprisServiceTest, AbsurdTimesArePublishedWithinTheDurationAndTheLongestMedia) {
    // most is 2^63-1 milliseconds in seconds. The cap of 99:59:59 is 359999 s, or 359999000000
    // microseconds, and a duration of most becomes that. A position of 500 s against 120 s becomes
    // 120000000. With a duration of -1, only the position is checked, capped at the same limit.
    const double most = static_cast<double>(std::numeric_limits<std::int64_t>::max()) / 1000;
    struct Case {
        const char* name;
        double position;
        double duration;
        const char* length;
        const char* shownPosition;
    };
    const Case cases[] = {
        {"a duration of 2^63-1 ms", 12.5, most, "359999000000", "(<int64 12500000>,)"},
        {"both of 2^63-1 ms", most, most, "359999000000", "(<int64 359999000000>,)"},
        {"a position past the end", 500, 120, "120000000", "(<int64 120000000>,)"},
        {"a position of 2^63-1 ms without a duration", most, -1, nullptr, "(<int64 359999000000>,)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NowPlaying now = playing();
        now.position = c.position;
        now.duration = c.duration;
        service_->update(now);
        if (c.length) {
            EXPECT_EQ(runClient({"playerctl", "-p", "orbelle", "metadata", "mpris:length"}), c.length);
        }
        EXPECT_EQ(property("Position"), c.shownPosition);
    }
}

TEST_F(MprisServiceTest, WhatTheControlsMayDoFollowsTheState) {
    struct Case {
        const char* name;
        NowPlaying now;
        const char* status;
        const char* canPlay;
        const char* canSeek;
    };
    NowPlaying live = playing();
    live.duration = 0;
    NowPlaying unknownLength = playing(4);
    unknownLength.duration = -1;
    // NowPlaying{} shows Stopped with play and seek off. A duration of -1 still allows seeking
    // while 0 does not, and CanGoNext must match CanSeek in every case.
    const Case cases[] = {
        {"nothing loaded", NowPlaying{}, "(<'Stopped'>,)", "(<false>,)", "(<false>,)"},
        {"playing", playing(3), "(<'Playing'>,)", "(<true>,)", "(<true>,)"},
        {"buffering", playing(5), "(<'Playing'>,)", "(<true>,)", "(<true>,)"},
        {"paused, length unknown", unknownLength, "(<'Paused'>,)", "(<true>,)", "(<true>,)"},
        {"live", live, "(<'Playing'>,)", "(<true>,)", "(<false>,)"},
    };
    for (const auto& c : cases) {
        service_->update(c.now);
        EXPECT_EQ(property("PlaybackStatus"), c.status) << c.name;
        EXPECT_EQ(property("CanPlay"), c.canPlay) << c.name;
        EXPECT_EQ(property("CanSeek"), c.canSeek) << c.name;
        EXPECT_EQ(property("CanGoNext"), c.canSeek) << c.name;
    }
    service_->update(NowPlaying{});
    // With nothing loaded, the metadata holds only the NoTrack track id.
    EXPECT_EQ(property("Metadata"), "(<{'mpris:trackid': <objectpath '/org/mpris/MediaPlayer2/TrackList/NoTrack'>}>,)");
}

TEST_F(MprisServiceTest, MethodsBecomeCommandsOnlyWhileMediaIsLoaded) {
    service_->update(playing());
    // SetPosition seeks only when its track id equals the published one, so the id comes from the
    // same state; the other path in the table yields no command.
    const std::string track = MprisService::trackId(playing());
    struct Case {
        std::vector<std::string> argv;
        bool playingNow;
        const char* command;
    };
    // Seek of -10000000 microseconds becomes seekBy -10000 ms, and SetPosition 30900000 becomes
    // seekTo 30, dropping the fraction. play-pause picks pause or play from playingNow, and next
    // and previous become fastForward and rewind.
    const Case cases[] = {
        {{"playerctl", "-p", "orbelle", "pause"}, true, "pause"},
        {{"playerctl", "-p", "orbelle", "play"}, false, "play"},
        {{"playerctl", "-p", "orbelle", "play-pause"}, true, "pause"},
        {{"playerctl", "-p", "orbelle", "play-pause"}, false, "play"},
        {{"playerctl", "-p", "orbelle", "next"}, true, "fastForward"},
        {{"playerctl", "-p", "orbelle", "previous"}, true, "rewind"},
        {call("org.mpris.MediaPlayer2.Player.Seek", {"--", "-10000000"}), true, "seekBy -10000"},
        {call("org.mpris.MediaPlayer2.Player.SetPosition", {track, "30900000"}), true, "seekTo 30"},
        {call("org.mpris.MediaPlayer2.Player.SetPosition", {"/org/orbelle/Orbelle/track/6", "30000000"}), true, ""},
        {call("org.mpris.MediaPlayer2.Player.Stop"), true, ""},
        {call("org.mpris.MediaPlayer2.Raise"), true, "raise"},
    };
    for (const auto& c : cases) {
        commands_.calls.clear();
        commands_.playing = c.playingNow;
        const std::string answer = runClient(c.argv);
        // An empty command string means no call at all. Only gdbus replies are checked, and each
        // must be ().
        const std::vector<std::string> expected = *c.command ? std::vector<std::string>{c.command}
                                                             : std::vector<std::string>{};
        EXPECT_EQ(commands_.calls, expected) << c.argv.back();
        if (c.argv.front() == "gdbus") {
            EXPECT_EQ(answer, "()") << c.argv.back();
        }
    }

    // With no media loaded, Pause is still answered but reaches no command.
    commands_.loaded = false;
    commands_.calls.clear();
    EXPECT_EQ(runClient(call("org.mpris.MediaPlayer2.Player.Pause")), "()");
    EXPECT_TRUE(commands_.calls.empty());
}

TEST_F(MprisServiceTest, OnlyChangedValuesAreAnnounced) {
    // A second connection to the private bus watches PropertiesChanged on the player's path as any
    // other peer would.
    auto watcher = Gio::DBus::Connection::create_for_address_sync(
        std::getenv("DBUS_SESSION_BUS_ADDRESS"),
        Gio::DBus::ConnectionFlags::AUTHENTICATION_CLIENT | Gio::DBus::ConnectionFlags::MESSAGE_BUS_CONNECTION);
    std::vector<std::string> announced;
    const auto subscription = watcher->signal_subscribe(
        [&announced](const Glib::RefPtr<Gio::DBus::Connection>&, const Glib::ustring&, const Glib::ustring&,
                     const Glib::ustring&, const Glib::ustring&, const Glib::VariantContainerBase& parameters) {
            Glib::Variant<std::map<Glib::ustring, Glib::VariantBase>> changed;
            // Child 1 of PropertiesChanged is the changed-properties dictionary. The map keeps its
            // names sorted, and the expected strings rely on that order.
            parameters.get_child(changed, 1);
            std::string names;
            for (const auto& [name, value] : changed.get())
                names += (names.empty() ? "" : " ") + std::string(name);
            announced.push_back(names);
        },
        "", "org.freedesktop.DBus.Properties", "PropertiesChanged", "/org/mpris/MediaPlayer2");
    // A round trip so the match rule is in place before the first signal.
    runClient(call("org.freedesktop.DBus.Peer.Ping"));

    NowPlaying now = playing();
    // The first update announces eight properties in one signal and the identical second one
    // announces nothing. The change to state 4 announces PlaybackStatus alone, and seeked(30) adds
    // no PropertiesChanged signal.
    service_->update(now);
    service_->update(now);
    now.position = 13.5;  // positions are read on demand, never announced
    service_->update(now);
    now.mediaState = 4;
    service_->update(now);
    service_->seeked(30);
    // A second round trip lets pending signals reach the watcher before the wait.
    runClient(call("org.freedesktop.DBus.Peer.Ping"));
    serveUntil([&] { return announced.size() >= 2; });
    watcher->signal_unsubscribe(subscription);

    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced[0], "CanControl CanGoNext CanGoPrevious CanPause CanPlay CanSeek Metadata PlaybackStatus");
    EXPECT_EQ(announced[1], "PlaybackStatus");
}

} // namespace
} // namespace orbelle::app
