// The cast connection on a manual main queue: discovery from other threads,
// fake players whose tasks the test completes on another thread, the real
// settings file.

#include "app/base/AppSettings.h"
#include "app/cast/CastSession.h"
#include "support/FakeRemotePlayer.h"
#include "support/FoundVideoOnTv.h"
#include "support/LogCapture.h"
#include "support/ManualMainQueue.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>

#include <sys/resource.h>

namespace {

using orbelle::app::AppSettings;
using orbelle::app::CastEvent;
using orbelle::app::CastRecord;
using orbelle::app::CastSession;
using orbelle::app::FoundVideo;
using orbelletest::FakeRemotePlayer;
using tideplay::MediaPlayerInfo;
using tideplay::MediaPlayerStatus;
using Kind = CastEvent::Kind;
using namespace std::chrono_literals;

class FakeEnvironment : public CastSession::Environment {
public:
    std::string wifi = "192.168.5.20";
    bool servers = true;
    int closes = 0;
    int resumes = 0;
    int browserOpened = 0;
    // What the session said of the selected TV, each time.
    std::vector<std::vector<std::string>> tvAddresses;

    std::string wifiAddress() override { return wifi; }
    bool serversRunning() override { return servers; }
    void closeSearch() override { ++closes; }
    void resumeSearch() override { ++resumes; }
    std::string splashAddress(const std::string& address) override {
        return "http://" + address + ":8100/tmp/splash.jpg";
    }
    void openBrowser() override { ++browserOpened; }
    void castingTo(const std::vector<std::string>& addresses) override { tvAddresses.push_back(addresses); }
    std::uint64_t sentToTvCastTo() override { return tvSent; }
    bool sendingToTvCastTo(const std::string& path) override { return path == sendingToTv; }
    std::uint16_t webServerPort() override { return 8100; }

    // What the TV cast to was sent, and the served path being sent to it.
    std::uint64_t tvSent = 0;
    std::string sendingToTv;
};

const auto kFoundVideo = orbelle::app::HandOverOptions::foundVideo();

FoundVideo video(int n) {
    FoundVideo found;
    found.address = "http://a/" + std::to_string(n) + ".mp4";
    found.page = "http://a/";
    return found;
}

// The record keeps video n, not marked on its row.
bool releasedWith(const std::optional<CastRecord>& record, int n) {
    return record && record->released && record->video == video(n);
}

const std::string kSplashSet = "setMediaSource http://192.168.5.20:8100/tmp/splash.jpg {\"title\":\"Orbelle\"} 1 0";

class CastSessionTest : public ::testing::Test {
protected:
    CastSessionTest() {
        std::ofstream(folder.file("splash-source.jpg")) << "JPEG";
        renew();
    }
    // A session that knows nothing yet, its events recorded afresh.
    void renew() {
        session.reset();
        session = std::make_unique<CastSession>(queue, settings, environment,
                                                CastSession::Splash{folder.file("splash-source.jpg"), folder.file("tmp")});
        events.clear();
        session->setEventHandler([this](const CastEvent& event) { events.push_back(event); });
    }
    ~CastSessionTest() override {
        queue.close();
        for (auto& p : made)
            p->abandonOpenTasks();
    }

    std::shared_ptr<FakeRemotePlayer> player(const std::string& uuid, const std::string& name = "") {
        made.push_back(std::make_shared<FakeRemotePlayer>(uuid, name.empty() ? "TV " + uuid : name));
        return made.back();
    }
    // Reported on a stack thread, as discovery does.
    void discover(const std::shared_ptr<FakeRemotePlayer>& p) {
        std::thread([&] { session->discoveryListener()->deviceDiscovered(p); }).join();
        queue.runPending();
    }
    void lose(const std::shared_ptr<FakeRemotePlayer>& p) {
        std::thread([&] { session->discoveryListener()->deviceLost(p); }).join();
        queue.runPending();
    }
    // Completes open tasks and runs what they post until the player is quiet.
    void settle(FakeRemotePlayer& p) {
        while (p.completeAll() > 0)
            queue.runPending();
    }
    // Discovers p with "lastPlayerId" naming it, connects and answers
    // everything, the splash included.
    void connect(const std::shared_ptr<FakeRemotePlayer>& p) {
        settings.setText("lastPlayerId", p->uniqueIdentifier());
        discover(p);
        settle(*p);
        queue.advance(2s);
        settle(*p);
        ASSERT_TRUE(session->state().isConnected);
    }
    bool saw(Kind kind) const {
        return std::any_of(events.begin(), events.end(), [kind](const CastEvent& e) { return e.kind == kind; });
    }
    std::size_t seen(Kind kind) const {
        return std::count_if(events.begin(), events.end(), [kind](const CastEvent& e) { return e.kind == kind; });
    }

    orbelletest::ManualMainQueue queue;
    orbelletest::TempFolder folder;
    AppSettings settings{folder.file("settings.ini"), folder.file("group.ini")};
    FakeEnvironment environment;
    std::unique_ptr<CastSession> session;
    std::vector<CastEvent> events;
    std::vector<std::shared_ptr<FakeRemotePlayer>> made;
};

TEST_F(CastSessionTest, DiscoveryKeepsOneEntryPerTvExceptTheSelectedOne) {
    auto first = player("uuid-a");
    auto again = player("uuid-a");
    auto other = player("uuid-b");
    discover(first);
    discover(other);
    discover(again);
    ASSERT_EQ(session->state().devices.size(), 2u);
    EXPECT_EQ(session->state().devices[0], other);
    EXPECT_EQ(session->state().devices[1], again);

    // Once selected, a rediscovery of the same TV lists it twice.
    session->selectDevice(1);
    auto third = player("uuid-a");
    discover(third);
    ASSERT_EQ(session->state().devices.size(), 3u);
    EXPECT_EQ(session->state().devices[1], again);
    EXPECT_EQ(session->state().devices[2], third);
}

// The web server serves the selected TV first: the environment hears of
// every change of the selection and of its routes.
TEST_F(CastSessionTest, TheEnvironmentHearsTheAddressesOfTheSelectedTv) {
    using Addresses = std::vector<std::string>;
    auto tv = player("uuid-a");
    tv->setAddresses({"10.77.0.2"});
    auto other = player("uuid-b");
    other->setAddresses({"10.77.0.3"});
    connect(tv);
    ASSERT_FALSE(environment.tvAddresses.empty());
    EXPECT_EQ(environment.tvAddresses.back(), Addresses{"10.77.0.2"});
    // Found again on a new route.
    tv->setAddresses({"10.77.0.9"});
    discover(tv);
    EXPECT_EQ(environment.tvAddresses.back(), Addresses{"10.77.0.9"});
    session->doDisconnect();
    settle(*tv);
    EXPECT_EQ(environment.tvAddresses.back(), Addresses{});
    discover(other);
    session->selectDevice(session->state().devices.size() - 1);
    EXPECT_EQ(environment.tvAddresses.back(), Addresses{"10.77.0.3"});
    settle(*other);
    lose(other);
    settle(*other);
    EXPECT_EQ(environment.tvAddresses.back(), Addresses{});
    // The Connect sheet's answer, which names the TV it showed.
    ASSERT_TRUE(session->selectListedDevice("uuid-a"));
    EXPECT_EQ(environment.tvAddresses.back(), Addresses{"10.77.0.9"});
    settle(*tv);
}

// A TV lost from the search while it played may play on: it stays the
// selected, connected TV with its media loaded until it is taken up again
// (then its status tells), a connect to it fails, or it stays gone for the
// grace time.
TEST_F(CastSessionTest, ATvLostWhileItPlayedCountsAsPlayingUntilFoundAgainOrGoneForTheGraceTime) {
    enum class Then { Nothing, FoundPlaying, FoundStopped, FoundUnreachable };
    struct Case {
        const char* name;
        const char* title;
        Then then;
        bool loadedAfterGrace;
    };
    for (const Case& c : {Case{"gone past the grace time", "http://a", Then::Nothing, false},
                          Case{"found again, still playing", "http://a", Then::FoundPlaying, true},
                          Case{"found again, stopped", "http://a", Then::FoundStopped, false},
                          Case{"found again, its connect fails", "http://a", Then::FoundUnreachable, false},
                          Case{"lost on the splash", "Orbelle", Then::Nothing, false}}) {
        SCOPED_TRACE(c.name);
        renew();
        auto tv = player("uuid-g");
        tv->setStatus(MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD));
        tv->setMediaInfo(MediaPlayerInfo("", std::string("{\"title\":\"") + c.title + "\"}", ""));
        connect(tv);
        const bool splash = c.title == std::string("Orbelle");
        ASSERT_EQ(session->mayHaveMediaLoaded(), !splash);
        lose(tv);
        EXPECT_EQ(session->isMediaLoaded(), !splash);
        EXPECT_EQ(session->isLostTvTakenAsPlaying(), !splash);
        EXPECT_EQ(session->state().selectedPlayer != nullptr, !splash);
        EXPECT_EQ(session->mayHaveMediaLoaded(), !splash);
        queue.advance(9s);
        EXPECT_EQ(session->mayHaveMediaLoaded(), !splash);
        if (c.then == Then::FoundStopped)
            tv->setStatus(MediaPlayerStatus(tideplay::DONE, tideplay::GOOD));
        if (c.then == Then::FoundUnreachable)
            tv->failing("addStatusListener");
        if (c.then != Then::Nothing) {
            discover(tv);
            settle(*tv);
            EXPECT_EQ(session->state().isConnected, c.then != Then::FoundUnreachable);
            EXPECT_EQ(session->mayHaveMediaLoaded(), c.loadedAfterGrace);
        }
        queue.advance(50999ms);
        settle(*tv);
        EXPECT_EQ(session->mayHaveMediaLoaded(), c.then == Then::Nothing ? !splash : c.loadedAfterGrace);
        queue.advance(1ms);
        settle(*tv);
        EXPECT_EQ(session->mayHaveMediaLoaded(), c.loadedAfterGrace);
        EXPECT_EQ(session->isMediaLoaded(), c.loadedAfterGrace);
        EXPECT_FALSE(session->isLostTvTakenAsPlaying());
        // Given up, it is remembered: found again it is rejoined.
        if (c.then == Then::Nothing && !splash) {
            EXPECT_EQ(session->state().selectedPlayer, nullptr);
            EXPECT_FALSE(session->state().isConnected);
            EXPECT_EQ(settings.text("lastPlayerId"), "uuid-g");
        }
        tv->failing("addStatusListener", false);
    }
}

// A TV lost from the search while it played a file of ours: for as long
// as it is taken as playing it is served first and its file served; each
// way out ends both, and only a way out does.
TEST_F(CastSessionTest, ALostTvTakenAsPlayingIsServedFirstWithItsFileUntilAWayOutEndsBoth) {
    using Addresses = std::vector<std::string>;
    const Addresses lostTv{"10.77.0.2"};
    const Addresses otherTv{"10.77.0.3"};
    std::shared_ptr<FakeRemotePlayer> tv;
    struct Case {
        const char* name;
        std::function<void()> way;
        // Its file is no longer served, and the TV no longer taken as playing.
        bool ends;
        Addresses servedFirst;
    };
    const auto foundAgain = [&] {
        discover(tv);
        settle(*tv);
        queue.advance(2s);
        settle(*tv);
    };
    const Case cases[] = {
        {"the grace runs out", [&] { queue.advance(30s); }, true, {}},
        {"the user disconnects", [&] { session->doDisconnect(); }, true, {}},
        {"it reports that it stopped",
         [&] {
             tv->push(MediaPlayerStatus(tideplay::DONE, tideplay::GOOD), 0);
             queue.runPending();
         },
         true, {}},
        {"found again, still playing", foundAgain, false, lostTv},
        {"found again, stopped",
         [&] {
             tv->setStatus(MediaPlayerStatus(tideplay::DONE, tideplay::GOOD));
             foundAgain();
         },
         true, lostTv},
        {"found again, its connect fails",
         [&] {
             tv->failing("addStatusListener");
             foundAgain();
         },
         true, {}},
        {"the user stops it",
         [&] {
             session->stopCastMedia();
             EXPECT_EQ(tv->count("stop"), 2u);
         },
         true, {}},
        // It still reads what it was handed: another period, and another,
        // as long as it does.
        {"it reads what it was handed",
         [&] {
             ++environment.tvSent;
             queue.advance(60s);
             ++environment.tvSent;
             queue.advance(60s);
         },
         false, lostTv},
        {"it reads no more", [&] {
             ++environment.tvSent;
             queue.advance(30s);
             settle(*tv);
             EXPECT_TRUE(session->isLostTvTakenAsPlaying());
             queue.advance(60s);
         }, true, {}},
        {"it tells it plays",
         [&] {
             tv->push(MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD), 70000);
             queue.runPending();
             queue.advance(60s);
         },
         false, lostTv},
        // The TV cast to stays until the user stops or disconnects it.
        {"another TV is picked", [&] { EXPECT_TRUE(session->selectListedDevice("uuid-o")); }, false, lostTv},
        {"the program quits", [&] { session.reset(); }, true, lostTv},
        // Automatic connect takes no other TV meanwhile.
        {"the window comes back",
         [&] {
             session->willEnterForeground();
             queue.advance(6s);
         },
         false, lostTv},
        {"another TV is found", [&] { discover(player("uuid-n")); }, false, lostTv},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renew();
        settings.setBool("autoconnect", true);
        tv = player("uuid-g");
        environment.tvSent = 0;
        tv->setAddresses(lostTv);
        tv->setStatus(MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD));
        tv->setMediaInfo(MediaPlayerInfo("", "{\"title\":\"http://a\"}", ""));
        connect(tv);
        auto other = player("uuid-o");
        other->setAddresses(otherTv);
        discover(other);
        int ended = 0;
        ASSERT_TRUE(session->handOver("http://192.168.5.20:8100/handed/1/clip.mp4", "{\"title\":\"http://a\"}",
                                      orbelle::app::HandOverOptions::localMedia(),
                                      orbelle::app::ServingLease([&ended] { ++ended; })));
        settle(*tv);
        queue.advance(2s);
        settle(*tv);
        environment.tvAddresses.clear();

        lose(tv);
        queue.advance(30s);
        settle(*tv);
        EXPECT_EQ(ended, 0);
        EXPECT_TRUE(session->mayHaveMediaLoaded());
        EXPECT_TRUE(environment.tvAddresses.empty()) << "told " << environment.tvAddresses.size() << " times";

        c.way();
        settle(*tv);
        settle(*other);
        EXPECT_EQ(ended, c.ends ? 1 : 0);
        const Addresses told = environment.tvAddresses.empty() ? lostTv : environment.tvAddresses.back();
        EXPECT_EQ(told, c.servedFirst);
        // Served first is told once, when it changes.
        EXPECT_LE(environment.tvAddresses.size(), 1u);
        if (!session)
            continue;
        EXPECT_EQ(session->mayHaveMediaLoaded(), !c.ends);
        EXPECT_EQ(session->isMediaLoaded(), !c.ends);
        tv->failing("addStatusListener", false);
    }
}

// A Disconnect, while connected or while the lost TV is taken as playing:
// the TV's file, grace and selection end, the TV is told to stop, and when
// it is found again it is neither rejoined nor connected automatically,
// until the user picks it.
TEST_F(CastSessionTest, ADisconnectStopsTheTvAndNothingTakesItUpAgainUntilTheUserPicksIt) {
    for (const bool lost : {true, false}) {
        SCOPED_TRACE(lost ? "while lost" : "while connected");
        renew();
        settings.setBool("autoconnect", true);
        auto tv = player("uuid-g");
        tv->setAddresses({"10.77.0.2"});
        tv->setStatus(MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD));
        tv->setMediaInfo(MediaPlayerInfo("", "{\"title\":\"http://a\"}", ""));
        connect(tv);
        int ended = 0;
        ASSERT_TRUE(session->handOver("http://192.168.5.20:8100/handed/1/clip.mp4", "{}",
                                      orbelle::app::HandOverOptions::localMedia(),
                                      orbelle::app::ServingLease([&ended] { ++ended; })));
        settle(*tv);
        queue.advance(2s);
        settle(*tv);
        if (lost)
            lose(tv);
        tv->clearCalls();
        events.clear();

        session->doDisconnect();
        settle(*tv);
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(environment.tvAddresses.back(), std::vector<std::string>{});
        EXPECT_FALSE(session->mayHaveMediaLoaded());
        EXPECT_TRUE(settings.text("lastPlayerId").empty());
        EXPECT_EQ(tv->calls(), (std::vector<std::string>{"removeStatusListener", "stop"}));
        EXPECT_TRUE(saw(Kind::TableChanged));

        if (!lost)
            lose(tv);
        events.clear();
        tv->clearCalls();
        discover(tv);
        session->autoconnect();
        settle(*tv);
        EXPECT_EQ(session->state().selectedPlayer, nullptr);
        EXPECT_TRUE(tv->calls().empty());
        EXPECT_FALSE(saw(Kind::Rejoining));
        EXPECT_FALSE(saw(Kind::Autoconnecting));
        EXPECT_TRUE(saw(Kind::Found));

        // The user's own choice connects it.
        ASSERT_TRUE(session->selectListedDevice("uuid-g"));
        settle(*tv);
        EXPECT_TRUE(session->state().isConnected);
    }
}

// While connected, the lease ends as soon as the TV reports that it no
// longer has what it was handed: stopped or emptied by another controller,
// or given another source; not for a pause, nor for the stop that comes
// before the source reaches it.
TEST_F(CastSessionTest, TheTvReportingItStoppedOrPlaysAnotherItemEndsTheLease) {
    const std::string handed = "http://192.168.5.20:8100/handed/1/clip.mp4";
    struct Case {
        const char* name;
        int state;
        const char* source;
        bool beforeTheSourceIsSet;
        bool ends;
    };
    const Case cases[] = {
        {"stopped", tideplay::DONE, "", false, true},
        {"nothing loaded", tideplay::NO_MEDIA, "", false, true},
        {"failed", tideplay::ERROR, "", false, true},
        {"another item", tideplay::PREPARING_MEDIA, "http://elsewhere/show.mp4", false, true},
        {"paused", tideplay::PAUSED, "", false, false},
        {"the same item, reported", tideplay::PREPARING_MEDIA, "=", false, false},
        {"emptied before the source is set", tideplay::NO_MEDIA, "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renew();
        auto tv = player("uuid-s");
        tv->setStatus(MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD));
        tv->setMediaInfo(MediaPlayerInfo("", "{\"title\":\"http://a\"}", ""));
        connect(tv);
        int ended = 0;
        ASSERT_TRUE(session->handOver(handed, "{}", orbelle::app::HandOverOptions::localMedia(),
                                      orbelle::app::ServingLease([&ended] { ++ended; })));
        settle(*tv);
        if (!c.beforeTheSourceIsSet) {
            queue.advance(2s);
            settle(*tv);
        }
        tv->setMediaInfo(MediaPlayerInfo(std::string(c.source) == "=" ? handed : c.source, "{}", ""));
        tv->push(MediaPlayerStatus(c.state, tideplay::GOOD), 0);
        queue.runPending();
        settle(*tv);
        EXPECT_EQ(ended, c.ends ? 1 : 0);
        queue.advance(2s);
        settle(*tv);
        EXPECT_EQ(ended, c.ends ? 1 : 0);
    }
}

// A lost TV given up (it was sent nothing for a whole grace) no longer has
// its file served: found again still playing it, it is not shown as
// playing a file that is gone, and gets the splash, unless the file is
// still being sent to it (an answer begun before its serving ended);
// found again within the grace it keeps its file.
TEST_F(CastSessionTest, ATvFoundAgainPlayingAFileNoLongerServedIsNotShownPlayingIt) {
    const std::string path = "/handed/0123456789abcdef0123456789abcdef/clip.mp4";
    const std::string handed = "http://192.168.5.20:8100" + path;
    struct Case {
        const char* name;
        bool givenUp;
        bool stillSent;
        bool splash;
    };
    for (const Case& c : {Case{"given up", true, false, true}, Case{"within the grace", false, false, false},
                          Case{"given up, its file still being sent", true, true, false}}) {
        SCOPED_TRACE(c.name);
        const bool givenUp = c.givenUp;
        renew();
        environment.sendingToTv = c.stillSent ? path : "";
        auto tv = player("uuid-g");
        tv->setStatus(MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD));
        tv->setMediaInfo(MediaPlayerInfo("", "{\"title\":\"http://a\"}", ""));
        connect(tv);
        int ended = 0;
        ASSERT_TRUE(session->handOver(handed, "{\"title\":\"Files\"}", orbelle::app::HandOverOptions::localMedia(),
                                      orbelle::app::ServingLease([&ended] { ++ended; })));
        settle(*tv);
        queue.advance(2s);
        settle(*tv);
        tv->setMediaInfo(MediaPlayerInfo(handed, "{\"title\":\"Files\"}", ""));
        lose(tv);
        queue.advance(givenUp ? 60s : 30s);
        EXPECT_EQ(ended, givenUp ? 1 : 0);
        tv->clearCalls();

        discover(tv);
        // Nothing known of it yet: not shown as playing.
        EXPECT_EQ(session->isMediaLoaded(), !givenUp);
        settle(*tv);
        queue.advance(2s);
        settle(*tv);
        EXPECT_EQ(tv->count(kSplashSet), c.splash ? 1u : 0u);
        EXPECT_EQ(session->isMediaLoaded(), !c.splash);
        EXPECT_EQ(ended, givenUp ? 1 : 0);
    }
}

// From the hand-over until the TV settled what it was given, the program
// counts the TV as one that may have media loaded (it stays in the
// background for it), as it does while a found video's hand-off is worked
// out; nothing else keeps it. While the TV is sent its source (one long read
// or a relay) it is still starting it; a whole bound with neither a word
// from the TV nor a byte sent to it is a failure its caller hears of, as is
// the TV's error.
TEST_F(CastSessionTest, AHandOverInFlightMayLoadMediaUntilTheTvSettlesIt) {
    struct Case {
        const char* name;
        std::function<void(FakeRemotePlayer&)> after;
        bool loaded;
        int failures;
    };
    const Case cases[] = {
        {"it plays it",
         [&](FakeRemotePlayer& tv) {
             tv.push(MediaPlayerStatus(tideplay::PREPARING_MEDIA, tideplay::GOOD), 0);
             queue.runPending();
             EXPECT_TRUE(session->handOverInFlight());
             tv.push(MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD), 0);
             queue.runPending();
         },
         true, 0},
        {"it fails it",
         [&](FakeRemotePlayer& tv) {
             tv.push(MediaPlayerStatus(tideplay::ERROR, tideplay::ERROR_CONTENT), 0);
             queue.runPending();
         },
         false, 1},
        {"it starts slowly, past the question",
         [&](FakeRemotePlayer& tv) {
             tv.push(MediaPlayerStatus(tideplay::PREPARING_MEDIA, tideplay::GOOD), 0);
             queue.advance(12s);
             EXPECT_TRUE(session->handOverInFlight());
             tv.push(MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD), 0);
             queue.runPending();
         },
         true, 0},
        {"it says nothing",
         [&](FakeRemotePlayer& tv) {
             queue.advance(59s);
             settle(tv);
             EXPECT_TRUE(session->handOverInFlight());
             queue.advance(1s);
         },
         false, 1},
        {"it is sent its source past the bound, then nothing",
         [&](FakeRemotePlayer& tv) {
             for (int bound = 0; bound < 3; ++bound) {
                 queue.advance(59s);
                 ++environment.tvSent;
                 queue.advance(1s);
                 settle(tv);
                 EXPECT_TRUE(session->handOverInFlight()) << bound;
             }
             queue.advance(59s);
             settle(tv);
             EXPECT_TRUE(session->handOverInFlight());
             queue.advance(1s);
         },
         false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renew();
        auto tv = player("uuid-h");
        tv->setStatus(MediaPlayerStatus(tideplay::DONE, tideplay::GOOD));
        connect(tv);
        ASSERT_FALSE(session->mayHaveMediaLoaded());
        session->localMediaChosen(false);
        int failures = 0;
        auto options = orbelle::app::HandOverOptions::localMedia();
        options.failed = [&] { ++failures; };
        ASSERT_TRUE(session->handOver("http://a/v.mp4", "{}", options));
        EXPECT_TRUE(session->mayHaveMediaLoaded());
        settle(*tv);
        queue.advance(2s);
        settle(*tv);
        EXPECT_TRUE(session->handOverInFlight());
        c.after(*tv);
        settle(*tv);
        EXPECT_FALSE(session->handOverInFlight());
        EXPECT_EQ(session->mayHaveMediaLoaded(), c.loaded);
        EXPECT_EQ(failures, c.failures);
        // Told once: nothing the TV says later is this hand-over's failure.
        tv->push(MediaPlayerStatus(tideplay::PREPARING_MEDIA, tideplay::GOOD), 0);
        tv->push(MediaPlayerStatus(tideplay::ERROR, tideplay::ERROR_CONTENT), 0);
        queue.advance(120s);
        settle(*tv);
        EXPECT_EQ(failures, c.failures);
    }

    // The source never reaches the TV: not set, or no TV to set it on.
    for (const bool disconnected : {false, true}) {
        SCOPED_TRACE(disconnected ? "disconnected meanwhile" : "not set");
        renew();
        auto tv = player("uuid-h");
        tv->setStatus(MediaPlayerStatus(tideplay::DONE, tideplay::GOOD));
        connect(tv);
        tv->failing("setMediaSource", !disconnected);
        ASSERT_TRUE(session->handOver("http://a/v.mp4", "{}", orbelle::app::HandOverOptions::foundVideo()));
        settle(*tv);
        if (disconnected)
            session->doDisconnect();
        queue.advance(2s);
        settle(*tv);
        EXPECT_FALSE(session->mayHaveMediaLoaded());
    }

    // A found video's hand-off still working out its address.
    renew();
    {
        auto working = session->handOverUnderWay();
        EXPECT_TRUE(session->mayHaveMediaLoaded());
        auto moved = std::move(working);
        EXPECT_TRUE(session->mayHaveMediaLoaded());
    }
    EXPECT_FALSE(session->mayHaveMediaLoaded());
}

// A hand-over's failure is its own: one a later hand-over replaced, the
// user stopped or the TV settled is never told as failed, whatever comes
// after. A TV that said it plays before its source was known to be set is
// asked at the bound's end, and its answer settles it.
TEST_F(CastSessionTest, OnlyTheHandOverInFlightIsToldItFailed) {
    struct Case {
        const char* name;
        std::function<void(FakeRemotePlayer&, const orbelle::app::HandOverOptions&)> then;
        std::array<int, 2> failures;
    };
    std::array<int, 2> failures{};
    const Case cases[] = {
        {"replaced by a later one the TV fails",
         [&](FakeRemotePlayer& tv, const orbelle::app::HandOverOptions& later) {
             ASSERT_TRUE(session->handOver("http://a/w.mp4", "{}", later));
             settle(tv);
             queue.advance(2s);
             settle(tv);
             tv.push(MediaPlayerStatus(tideplay::PREPARING_MEDIA, tideplay::GOOD), 0);
             tv.push(MediaPlayerStatus(tideplay::ERROR, tideplay::ERROR_CONTENT), 0);
             queue.runPending();
         },
         {0, 1}},
        {"played, then failed",
         [&](FakeRemotePlayer& tv, const orbelle::app::HandOverOptions&) {
             tv.push(MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD), 0);
             queue.runPending();
             tv.push(MediaPlayerStatus(tideplay::ERROR, tideplay::ERROR_CONTENT), 0);
             queue.runPending();
         },
         {0, 0}},
        {"stopped by the user", [&](FakeRemotePlayer&, const orbelle::app::HandOverOptions&) { session->stopCastMedia(); },
         {0, 0}},
    };
    const auto counting = [&](int which) {
        auto options = orbelle::app::HandOverOptions::localMedia();
        options.failed = [&failures, which] { ++failures[which]; };
        return options;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renew();
        failures = {};
        auto tv = player("uuid-f");
        tv->setStatus(MediaPlayerStatus(tideplay::DONE, tideplay::GOOD));
        connect(tv);
        session->localMediaChosen(false);
        ASSERT_TRUE(session->handOver("http://a/v.mp4", "{}", counting(0)));
        settle(*tv);
        queue.advance(2s);
        settle(*tv);
        c.then(*tv, counting(1));
        queue.advance(200s);
        settle(*tv);
        EXPECT_FALSE(session->handOverInFlight());
        EXPECT_EQ(failures, c.failures);
    }

    // Heard playing before the answer that the source was set.
    renew();
    failures = {};
    auto tv = player("uuid-f");
    tv->setStatus(MediaPlayerStatus(tideplay::DONE, tideplay::GOOD));
    connect(tv);
    session->localMediaChosen(false);
    ASSERT_TRUE(session->handOver("http://a/v.mp4", "{}", counting(0)));
    settle(*tv);
    queue.advance(2s);
    tv->setStatus(MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD));
    tv->push(MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD), 0);
    queue.runPending();
    EXPECT_TRUE(session->handOverInFlight());
    // Taken with the answer: it settled it.
    settle(*tv);
    EXPECT_FALSE(session->handOverInFlight());
    queue.advance(60s);
    settle(*tv);
    EXPECT_TRUE(session->mayHaveMediaLoaded());
    EXPECT_EQ(failures, (std::array<int, 2>{0, 0}));
}

// A found video's hand-over the TV neither settled nor was sent anything of
// for a whole bound failed as on the TV's error: the question about it goes
// first, then the next rung, and on the last one the load failure.
TEST_F(CastSessionTest, AFoundVideoSentNothingForAWholeBoundFailsAsOnTheTvsError) {
    auto tv = player("uuid-b");
    tv->setStatus(MediaPlayerStatus(tideplay::DONE, tideplay::GOOD));
    connect(tv);
    const auto position = [&](Kind kind) {
        return std::find_if(events.begin(), events.end(), [kind](const CastEvent& e) { return e.kind == kind; }) -
               events.begin();
    };
    for (const Kind outcome : {Kind::RetryCast, Kind::RetryCast, Kind::LoadFailed}) {
        session->castFoundVideo(video(0));
        ASSERT_TRUE(session->handOver("http://a/0.mp4", "{}", kFoundVideo));
        settle(*tv);
        queue.advance(2s);
        settle(*tv);
        queue.advance(6s);
        ASSERT_TRUE(session->state().record->asked);
        events.clear();
        queue.advance(53s);
        settle(*tv);
        EXPECT_TRUE(session->handOverInFlight());
        EXPECT_TRUE(events.empty());
        queue.advance(1s);
        settle(*tv);
        EXPECT_FALSE(session->handOverInFlight());
        EXPECT_EQ(seen(Kind::QuestionWithdrawn), 1u);
        EXPECT_EQ(seen(outcome), 1u);
        EXPECT_LT(position(Kind::QuestionWithdrawn), position(outcome));
        EXPECT_FALSE(session->state().record->asked);
    }
    EXPECT_EQ(session->retryRung(), orbelle::app::HandoffRung{});
}

// A TV the program no longer casts to has its pushes judged as its own:
// given up or stopped, it is told to push no more where it can be
// reached, and what it still says never ends another TV's cast.
TEST_F(CastSessionTest, ATvNoLongerCastToNeitherReachesTheSessionNorEndsAnotherTvsCast) {
    using orbelle::app::ServingLease;
    for (const bool stoppedWhileLost : {false, true}) {
        SCOPED_TRACE(stoppedWhileLost ? "stopped while lost" : "given up after the grace");
        renew();
        auto gone = player("uuid-gone");
        gone->setStatus(MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD));
        gone->setMediaInfo(MediaPlayerInfo("", "{\"title\":\"http://a\"}", ""));
        connect(gone);
        ASSERT_TRUE(session->isMediaLoaded());
        lose(gone);
        gone->clearCalls();
        if (stoppedWhileLost)
            session->stopCastMedia();
        else
            queue.advance(60s);
        settle(*gone);
        EXPECT_EQ(gone->count("removeStatusListener"), 1u);
        EXPECT_EQ(gone->listener(), nullptr);

        // Another TV is cast to; the first comes back and pushes, holding
        // the listener still (its removal never reached it).
        auto other = player("uuid-other");
        other->setStatus(MediaPlayerStatus(tideplay::DONE, tideplay::GOOD));
        settings.remove("lastPlayerId");
        discover(other);
        session->selectDevice(session->state().devices.size() - 1);
        settle(*other);
        queue.advance(2s);
        settle(*other);
        ASSERT_EQ(session->state().selectedPlayer, other);
        int ended = 0;
        session->localMediaChosen(false);
        ASSERT_TRUE(session->handOver("http://a/v.mp4", "{}", orbelle::app::HandOverOptions::localMedia(),
                                      ServingLease([&ended] { ++ended; })));
        settle(*other);
        queue.advance(2s);
        settle(*other);
        other->push(MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD), 0);
        queue.runPending();
        ASSERT_TRUE(session->isMediaLoaded());

        discover(gone);
        gone->clearCalls();
        CastSession::statusListenerFor("uuid-gone")->onStatusChange(MediaPlayerStatus(tideplay::DONE, tideplay::GOOD),
                                                                    0);
        queue.runPending();
        settle(*gone);
        EXPECT_EQ(ended, 0);
        EXPECT_TRUE(session->isMediaLoaded());
        EXPECT_EQ(session->state().mediaState, tideplay::PLAYING);
        EXPECT_EQ(gone->count("removeStatusListener"), 1u);
    }
}

// The lost TV found again, its connect still under way when the grace runs
// out: the connect ends as not connected, and the TV is free to be taken.
TEST_F(CastSessionTest, AConnectThatEndsAfterItsTvWasGivenUpEndsNotConnected) {
    auto tv = player("uuid-late");
    tv->setStatus(MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD));
    tv->setMediaInfo(MediaPlayerInfo("", "{\"title\":\"http://a\"}", ""));
    connect(tv);
    lose(tv);
    queue.advance(50s);
    // The TV answers the connect's listener slowly.
    tv->holding("addStatusListener");
    discover(tv);
    settle(*tv);
    queue.advance(10s);
    ASSERT_FALSE(session->isLostTvTakenAsPlaying());
    tv->clearCalls();
    tv->holding("addStatusListener", false);
    settle(*tv);
    EXPECT_FALSE(session->state().isConnected);
    EXPECT_EQ(session->state().selectedPlayer, nullptr);
    EXPECT_EQ(tv->count("removeStatusListener"), 1u);
    EXPECT_EQ(tv->listener(), nullptr);

    // Automatic connect takes a TV again.
    settings.setBool("autoconnect", true);
    settings.remove("lastPlayerId");
    auto next = player("uuid-next");
    discover(next);
    settle(*next);
    EXPECT_EQ(session->state().selectedPlayer, next);
    EXPECT_TRUE(session->state().isConnected);
}

TEST_F(CastSessionTest, LosingTheSelectedObjectKeepsTheLastTvAnotherObjectForgetsIt) {
    struct Case {
        const char* name;
        bool sameObject;
        bool remembered;
    };
    for (const Case& c : {Case{"the selected object", true, true}, Case{"another object", false, false}}) {
        SCOPED_TRACE(c.name);
        auto tv = player("uuid-lost");
        connect(tv);
        auto copy = player("uuid-lost");
        lose(c.sameObject ? tv : copy);
        settle(*tv);
        EXPECT_FALSE(session->state().isConnected);
        EXPECT_EQ(session->state().selectedPlayer, nullptr);
        EXPECT_EQ(settings.text("lastPlayerId").empty(), !c.remembered);
        EXPECT_EQ(tv->count("removeStatusListener") > 1, !c.sameObject);
        lose(tv);
        EXPECT_TRUE(session->state().devices.empty());
    }
}

TEST_F(CastSessionTest, DiscoveryRejoinsConnectsAutomaticallyOrAnnounces) {
    struct Case {
        const char* name;
        bool autoconnect;
        bool lastIsNew;
        bool somethingSelected;
        Kind expected;
        bool connects;
    };
    const Case cases[] = {
        {"last TV, autoconnect off", false, true, false, Kind::Rejoining, true},
        {"last TV while another is selected", true, true, true, Kind::Rejoining, true},
        {"autoconnect, nothing selected", true, false, false, Kind::Autoconnecting, true},
        {"autoconnect, one selected", true, false, true, Kind::Found, false},
        {"autoconnect off", false, false, false, Kind::Found, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renew();
        settings.setBool("autoconnect", false);
        settings.setText("lastPlayerId", "uuid-gone");
        auto held = player("uuid-held");
        if (c.somethingSelected) {
            // Picked, and connecting while the TV does not answer yet.
            held->holding("removeStatusListener");
            discover(held);
            session->selectDevice(0);
            ASSERT_EQ(session->state().selectedPlayer, held);
        }
        events.clear();
        settings.setBool("autoconnect", c.autoconnect);
        settings.setText("lastPlayerId", c.lastIsNew ? "uuid-new" : "uuid-gone");
        auto tv = player("uuid-new", "Living room");
        discover(tv);
        ASSERT_FALSE(events.empty());
        const CastEvent& shown = events.back();
        EXPECT_EQ(shown.kind, c.expected);
        EXPECT_EQ(shown.name, "Living room");
        EXPECT_EQ(shown.autoconnect, c.expected == Kind::Found && c.autoconnect);
        EXPECT_EQ(session->state().selectedPlayer == tv, c.connects);
        EXPECT_EQ(tv->count("removeStatusListener"), c.connects ? 1u : 0u);
    }
}

TEST_F(CastSessionTest, AutoconnectReportsServersBeforeWifiThenTakesTheFirstTv) {
    struct Case {
        const char* name;
        bool servers;
        std::string wifi;
        bool autoconnect;
        std::optional<Kind> expected;
    };
    const Case cases[] = {
        {"servers down and no Wi-Fi", false, "0.0.0.0", true, Kind::InitializingError},
        {"no Wi-Fi", true, "0.0.0.0", true, Kind::NotOnWifi},
        {"autoconnect on", true, "10.0.0.2", true, Kind::Autoconnecting},
        {"autoconnect off", true, "10.0.0.2", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renew();
        settings.setBool("autoconnect", false);
        auto first = player("uuid-1");
        auto second = player("uuid-2");
        discover(first);
        discover(second);
        events.clear();
        environment.servers = c.servers;
        environment.wifi = c.wifi;
        settings.setBool("autoconnect", c.autoconnect);
        session->autoconnect();
        if (c.expected) {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].kind, *c.expected);
        } else {
            EXPECT_TRUE(events.empty());
        }
        EXPECT_EQ(session->state().selectedPlayer == first, c.expected == Kind::Autoconnecting);
    }
}

TEST_F(CastSessionTest, APickerAnswerAfterASelectionDoesNothing) {
    auto first = player("uuid-1");
    auto second = player("uuid-2");
    discover(first);
    discover(second);
    session->selectDevice(1);
    EXPECT_EQ(session->state().selectedPlayer, second);
    session->selectDevice(0);
    EXPECT_EQ(session->state().selectedPlayer, second);
    EXPECT_TRUE(first->calls().empty());
}

TEST_F(CastSessionTest, ConnectAddsTheListenerAfterRemovingItAndStoresTheTv) {
    auto tv = player("uuid-c");
    settings.setBool("autoconnect", true);
    discover(tv);
    settle(*tv);
    EXPECT_EQ(tv->calls(), (std::vector<std::string>{"removeStatusListener", "addStatusListener", "getDuration",
                                                     "getPosition", "getStatus"}));
    EXPECT_TRUE(session->state().isConnected);
    EXPECT_EQ(settings.text("lastPlayerId"), "uuid-c");
    EXPECT_EQ(tv->listener(), CastSession::statusListenerFor("uuid-c"));
    EXPECT_TRUE(session->state().isSplashLoading);
}

TEST_F(CastSessionTest, AFailedConnectShowsOneErrorAtATimeAndForgetsTheTv) {
    auto tv = player("uuid-f", "Bedroom");
    tv->failing("addStatusListener");
    settings.setText("lastPlayerId", "uuid-f");
    discover(tv);
    settle(*tv);
    EXPECT_EQ(seen(Kind::ConnectionError), 1u);
    EXPECT_EQ(events[std::find_if(events.begin(), events.end(),
                                  [](const CastEvent& e) { return e.kind == Kind::ConnectionError; }) -
                     events.begin()]
                  .name,
              "Bedroom");
    EXPECT_EQ(session->state().selectedPlayer, nullptr);
    EXPECT_TRUE(settings.text("lastPlayerId").empty());

    session->selectDevice(0);
    settle(*tv);
    EXPECT_EQ(seen(Kind::ConnectionError), 1u);
    session->connectionErrorDismissed();
    session->selectDevice(0);
    settle(*tv);
    EXPECT_EQ(seen(Kind::ConnectionError), 2u);
}

// Media of this application is known by its title, or (a file of the
// user's goes under its own: a song's tag title, "Photos") by this
// machine's web server handing it out, whatever port and token an earlier
// run had; what this run handed out counts only while it is served.
TEST_F(CastSessionTest, TheSplashGoesOnlyToATvWithoutMediaOfThisApplication) {
    struct Case {
        const char* metadata;
        int state;
        bool splash;
        bool splashLoaded;
        const char* source = "http://x/v.mp4";
    };
    const std::string handed = "http://192.168.5.20:41234/handed/0123456789abcdef0123456789abcdef/";
    const std::string song = handed + "4711.mp4";
    const std::string photo = handed + "4712.jpg";
    const std::string earlierRun = "http://192.168.5.20:39001/handed/fedcba9876543210fedcba9876543210/4711.mp4";
    const char* songTitle = "{\"title\":\"Blue Monday\",\"description\":\"New Order\"}";
    const Case cases[] = {
        {songTitle, tideplay::PLAYING, false, false, song.c_str()},
        {songTitle, tideplay::PAUSED, false, false, earlierRun.c_str()},
        {"{\"title\":\"Photos\",\"description\":\"file:///p/4712.jpg\",\"noreplay\":true}", tideplay::PLAYING,
         false, false, photo.c_str()},
        {"{\"title\":\"Files\",\"description\":\"Test\",\"noreplay\":true}", tideplay::PLAYING, false, false,
         song.c_str()},
        {"{\"title\":\"Photos\"}", tideplay::PLAYING, true, true},
        {songTitle, tideplay::PLAYING, true, true, "http://192.168.5.77:41234/handed/0123456789abcdef0123456789abcdef/a.mp4"},
        {songTitle, tideplay::PLAYING, true, true, "http://192.168.5.20:41234/media/a.mp4"},
        // This run's web server hands out on 8100, and serves that no more.
        {songTitle, tideplay::PLAYING, true, true,
         "http://192.168.5.20:8100/handed/0123456789abcdef0123456789abcdef/4711.mp4"},
        {songTitle, tideplay::DONE, true, true, song.c_str()},
        {"{\"title\":\"Orbelle\"}", tideplay::PLAYING, false, true},
        {"{\"title\":\"http://example.org\"}", tideplay::PAUSED, false, false},
        {"{\"title\":\"Video 3\"}", tideplay::PLAYING, false, false},
        {"{\"title\":\"Music\"}", tideplay::PLAYING, false, false},
        {"{\"title\":\"Files\"}", tideplay::PLAYING, false, false},
        {"{\"title\":\"\"}", tideplay::PLAYING, false, false},
        {"{\"title\":\"Foreign show\"}", tideplay::PLAYING, true, true},
        {"{\"title\":\"http://example.org\"}", tideplay::DONE, true, true},
        {"{\"title\":\"Orbelle\"}", tideplay::NO_MEDIA, true, true},
        {"{\"title\":\"Orbelle\"}", tideplay::ERROR, true, true},
        {"{\"name\":\"Orbelle\"}", tideplay::PLAYING, true, true},
        {"not json", tideplay::PLAYING, true, true},
        {"", tideplay::PLAYING, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.metadata) + " from " + c.source + " state " + std::to_string(c.state));
        renew();
        auto tv = player("uuid-s");
        tv->setStatus(MediaPlayerStatus(c.state, tideplay::GOOD));
        tv->setMediaInfo(MediaPlayerInfo(c.source, c.metadata, ""));
        connect(tv);
        EXPECT_EQ(tv->count(kSplashSet), c.splash ? 1u : 0u);
        EXPECT_EQ(session->state().isSplashLoaded, c.splashLoaded);
        EXPECT_FALSE(session->state().isSplashLoading);
        session->doDisconnect();
        settle(*tv);
    }
    EXPECT_TRUE(std::filesystem::exists(folder.file("tmp/splash.jpg")));
}

// While it lives, writes to files stop at `bytes`, as on a full disk: a
// write past it fails (EFBIG) instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The web server serves the temporary folder as it is: a splash that
// cannot be put there whole is logged, and the TV is not handed its
// address; once the copy can be made, the TV gets the whole picture.
TEST_F(CastSessionTest, ASplashThatCannotBeCopiedWholeIsNotHandedToTheTv) {
    std::string picture;
    for (int i = 0; picture.size() < 12159; ++i)
        picture += std::to_string(i) + ",";
    picture.resize(12159);
    std::ofstream(folder.file("splash-source.jpg"), std::ios::binary) << picture;
    const std::string copied = folder.file("tmp/splash.jpg");
    struct Case {
        const char* name;
        // A file where the temporary folder should be.
        bool folderIsAFile;
        // Bytes a file may hold (0: no limit).
        rlim_t fileSizeLimit;
    };
    const Case cases[] = {
        {"the temporary folder cannot be made", true, 0},
        {"the disk is full after 8,192 bytes", false, 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder.file("tmp"));
        if (c.folderIsAFile)
            std::ofstream(folder.file("tmp")) << "not a folder";
        renew();
        auto tv = player("uuid-full");
        tv->setStatus(MediaPlayerStatus(tideplay::NO_MEDIA, tideplay::GOOD));
        {
            orbelletest::LogCapture log;
            std::optional<FileSizeLimit> full;
            if (c.fileSizeLimit)
                full.emplace(c.fileSizeLimit);
            connect(tv);
            EXPECT_EQ(log.count(":E:tideplay:CastSession:splash not copied to " + copied + ": "), 1u);
        }
        EXPECT_EQ(tv->count(kSplashSet), 0u);
        EXPECT_FALSE(session->state().isSplashLoading);
        EXPECT_FALSE(std::filesystem::exists(copied));
        EXPECT_FALSE(std::filesystem::exists(copied + ".part"));

        // The failure is gone: the next splash is the whole picture.
        session->doDisconnect();
        settle(*tv);
        if (c.folderIsAFile)
            std::filesystem::remove(folder.file("tmp"));
        connect(tv);
        EXPECT_EQ(tv->count(kSplashSet), 1u);
        const std::string served = fileText(copied);
        EXPECT_EQ(served.size(), picture.size());
        EXPECT_TRUE(served == picture);
        session->doDisconnect();
        settle(*tv);
    }
}

TEST_F(CastSessionTest, AFailedMediaInfoDoesNotBlockPicking) {
    auto tv = player("uuid-m");
    tv->failing("getMediaInfo");
    connect(tv);
    EXPECT_FALSE(session->state().isSplashLoading);
    EXPECT_EQ(tv->count(kSplashSet), 0u);
}

TEST_F(CastSessionTest, DoneIsIgnoredOnceAfterOurStopAndOtherwiseReleasesTheVideo) {
    auto tv = player("uuid-d");
    tv->setStatus(MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD));
    tv->setMediaInfo(MediaPlayerInfo("", "{\"title\":\"http://a\"}", ""));
    tv->setTimes(0, 30000);
    connect(tv);
    const auto& state = session->state();
    orbelletest::foundVideoOnTv(*session, video(2));
    tv->push(MediaPlayerStatus(tideplay::PAUSED, tideplay::GOOD), 4000);
    queue.runPending();
    EXPECT_TRUE(CastRecord::marks(state.record, video(2)));
    EXPECT_EQ(state.streamPosition, 4);
    EXPECT_TRUE(state.isStreamPositionUpdated);

    // The DONE our own stop causes, between the stop and the new source.
    ASSERT_TRUE(session->handOver("http://a/v.mp4", "{}", kFoundVideo));
    ASSERT_TRUE(state.stopWorkaround);
    ASSERT_TRUE(state.pendingUpdate);
    tv->push(MediaPlayerStatus(tideplay::DONE, tideplay::GOOD), 0);
    queue.runPending();
    EXPECT_FALSE(state.stopWorkaround);
    EXPECT_TRUE(state.pendingUpdate);
    EXPECT_TRUE(CastRecord::marks(state.record, video(2)));
    EXPECT_FALSE(saw(Kind::InterfaceReset));
    // The hand-over ends: the source, and the question six seconds on.
    settle(*tv);
    queue.advance(2s);
    settle(*tv);
    queue.advance(6s);
    ASSERT_FALSE(state.pendingUpdate);

    // A video that played to its end: released, and the splash 2 s later.
    tv->push(MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD), 29000);
    queue.runPending();
    settle(*tv);
    EXPECT_TRUE(CastRecord::marks(state.record, video(2)));
    EXPECT_EQ(state.streamDuration, 30);
    tv->push(MediaPlayerStatus(tideplay::DONE, tideplay::GOOD), 30000);
    queue.runPending();
    EXPECT_FALSE(state.pendingUpdate);
    EXPECT_TRUE(releasedWith(state.record, 2));
    EXPECT_EQ(state.streamPosition, -1);
    EXPECT_TRUE(state.isSplashLoading);
    EXPECT_TRUE(saw(Kind::InterfaceReset));
    settle(*tv);
    tv->clearCalls();
    queue.advance(1999ms);
    settle(*tv);
    // Only the media details of the pushed DONE, asked at the interval's end.
    EXPECT_EQ(tv->count("getMediaInfo"), 1u);
    EXPECT_EQ(tv->count(kSplashSet), 0u);
    queue.advance(1ms);
    settle(*tv);
    EXPECT_EQ(tv->count(kSplashSet), 1u);
    EXPECT_FALSE(state.isSplashLoading);
}

// An error the TV reports for the source it was just given is the answer
// to the load question: the row shows it at once, the next rung follows and
// nothing is asked; once no rung is left, the load failure.
TEST_F(CastSessionTest, AnErrorTheTvReportsForItsSourceIsShownAtOnceAndTakesTheNextRungUnasked) {
    auto tv = player("uuid-e");
    tv->setStatus(MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD));
    tv->setMediaInfo(MediaPlayerInfo("", "{\"title\":\"http://a\"}", ""));
    connect(tv);
    const auto& state = session->state();
    const auto handOver = [&] {
        session->castFoundVideo(video(0));
        ASSERT_TRUE(session->handOver("http://a/missing.mp4", "{}", kFoundVideo));
        settle(*tv);
        queue.advance(2s);
        settle(*tv);
        ASSERT_TRUE(state.pendingUpdate);
        events.clear();
        tv->push(MediaPlayerStatus(tideplay::PREPARING_MEDIA, tideplay::GOOD), 0);
        tv->push(MediaPlayerStatus(tideplay::ERROR, tideplay::ERROR_CONTENT), 0);
        queue.runPending();
        settle(*tv);
    };

    handOver();
    EXPECT_FALSE(state.pendingUpdate);
    EXPECT_TRUE(saw(Kind::TableChanged));
    EXPECT_EQ(seen(Kind::RetryCast), 1u);
    EXPECT_EQ(state.mediaPlayerStatus->condition(), tideplay::ERROR_CONTENT);
    EXPECT_TRUE(CastRecord::marks(state.record, video(0)));
    EXPECT_EQ(session->retryRung(), (orbelle::app::HandoffRung{true, false}));
    EXPECT_FALSE(session->isMediaLoaded());
    // The same error again changes nothing; no question comes.
    tv->push(MediaPlayerStatus(tideplay::ERROR, tideplay::ERROR_CONTENT), 0);
    queue.runPending();
    EXPECT_EQ(seen(Kind::TableChanged), 1u);
    queue.advance(6s);
    EXPECT_FALSE(saw(Kind::LoadQuestion));

    handOver();
    EXPECT_EQ(seen(Kind::RetryCast), 1u);
    EXPECT_EQ(session->retryRung(), (orbelle::app::HandoffRung{true, true}));
    handOver();
    EXPECT_EQ(seen(Kind::LoadFailed), 1u);
    EXPECT_FALSE(saw(Kind::RetryCast));
    EXPECT_EQ(session->retryRung(), orbelle::app::HandoffRung{});
    // The row keeps the TV's error.
    EXPECT_TRUE(CastRecord::marks(state.record, video(0)));
    queue.advance(10s);
    EXPECT_FALSE(saw(Kind::LoadQuestion));
}

// The question stays for a hand-over the TV has not reported on, and an
// error after it is up takes it away and climbs as one before it; a
// question due for an earlier hand-over is not asked.
TEST_F(CastSessionTest, TheQuestionStaysWhenTheTvSaidNothingAndIsAskedOnlyForTheLatestHandOver) {
    auto tv = player("uuid-q");
    connect(tv);
    const auto& state = session->state();
    session->castFoundVideo(video(0));
    ASSERT_TRUE(session->handOver("http://a/0.mp4", "{}", kFoundVideo));
    settle(*tv);
    queue.advance(2s);
    settle(*tv);
    // Another hand-over starts before the first one's question is due.
    queue.advance(3s);
    session->castFoundVideo(video(1));
    ASSERT_TRUE(session->handOver("http://a/1.mp4", "{}", kFoundVideo));
    settle(*tv);
    queue.advance(3s);
    EXPECT_FALSE(saw(Kind::LoadQuestion));
    EXPECT_TRUE(state.pendingUpdate);
    queue.advance(2s);
    settle(*tv);
    queue.advance(6s);
    EXPECT_EQ(seen(Kind::LoadQuestion), 1u);
    events.clear();
    tv->push(MediaPlayerStatus(tideplay::ERROR, tideplay::ERROR_CONTENT), 0);
    queue.runPending();
    settle(*tv);
    ASSERT_EQ(seen(Kind::QuestionWithdrawn), 1u);
    ASSERT_EQ(seen(Kind::RetryCast), 1u);
    EXPECT_EQ(events.front().kind, Kind::QuestionWithdrawn);
    EXPECT_FALSE(state.record->asked);
    EXPECT_FALSE(state.pendingUpdate);
    EXPECT_EQ(session->retryRung(), (orbelle::app::HandoffRung{true, false}));
}

TEST_F(CastSessionTest, TheDeviceCheckResetsOnlyForTheTvThatMatters) {
    struct Case {
        const char* name;
        bool select;
        bool connected;
        bool failSelected;
        bool failOther;
        bool resets;
    };
    const Case cases[] = {
        {"connected TV fails", true, true, true, false, true},
        {"another TV fails while connected", true, true, false, true, false},
        {"selected, not connected", true, false, true, true, false},
        {"idle, any TV fails", false, false, false, true, true},
        {"all answer", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renew();
        settings.setBool("autoconnect", false);
        settings.remove("lastPlayerId");
        environment.closes = environment.resumes = 0;
        auto mine = player("uuid-mine");
        auto other = player("uuid-other");
        discover(mine);
        discover(other);
        if (c.select) {
            // Connected, or still connecting while the TV does not answer.
            mine->holding("removeStatusListener", !c.connected);
            session->selectDevice(0);
            settle(*mine);
            mine->clearCalls();
        }
        ASSERT_EQ(session->state().isConnected, c.connected);
        settings.setText("lastPlayerId", "uuid-mine");
        mine->failing("getStatus", c.failSelected);
        other->failing("getStatus", c.failOther);
        session->checkAllDevices();
        EXPECT_EQ(session->state().checkCount, 2u);
        session->checkAllDevices(); // answers outstanding: nothing
        EXPECT_EQ(mine->count("getStatus"), 1u);
        settle(*mine);
        settle(*other);
        EXPECT_EQ(session->state().checkCount, 0u);
        EXPECT_EQ(environment.closes, c.resets ? 1 : 0);
        EXPECT_EQ(session->state().devices.empty(), c.resets);
        queue.advance(1s);
        EXPECT_EQ(environment.resumes, c.resets ? 1 : 0);
        // A reset keeps the selection, the connection flag and the last TV.
        EXPECT_EQ(session->state().selectedPlayer == mine, c.select);
        EXPECT_EQ(session->state().isConnected, c.connected);
        EXPECT_EQ(settings.text("lastPlayerId"), "uuid-mine");
    }
}

TEST_F(CastSessionTest, TheDeviceCheckRunsEveryTenSeconds) {
    auto tv = player("uuid-t");
    discover(tv);
    session->start();
    queue.advance(9999ms);
    EXPECT_EQ(tv->count("getStatus"), 0u);
    queue.advance(1ms);
    EXPECT_EQ(tv->count("getStatus"), 1u);
    queue.advance(10s); // still outstanding
    EXPECT_EQ(tv->count("getStatus"), 1u);
    settle(*tv);
    queue.advance(10s);
    EXPECT_EQ(tv->count("getStatus"), 2u);
}

TEST_F(CastSessionTest, CheckResetReleasesAnIdleTvAndDropsAnUnconnectedSelection) {
    auto tv = player("uuid-r");
    tv->setStatus(MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD));
    tv->setMediaInfo(MediaPlayerInfo("", "{\"title\":\"http://a\"}", ""));
    connect(tv);
    orbelletest::foundVideoOnTv(*session, video(1));
    session->checkReset();
    settle(*tv);
    EXPECT_TRUE(CastRecord::marks(session->state().record, video(1))); // media loaded: kept

    tv->setStatus(MediaPlayerStatus(tideplay::NO_MEDIA, tideplay::GOOD));
    session->checkReset();
    settle(*tv);
    EXPECT_TRUE(releasedWith(session->state().record, 1));
    EXPECT_TRUE(session->state().isConnected);

    // A TV picked, still connecting: the selection goes, and the last TV.
    session->doDisconnect();
    settle(*tv);
    tv->holding("removeStatusListener");
    session->selectDevice(0);
    ASSERT_EQ(session->state().selectedPlayer, tv);
    ASSERT_FALSE(session->state().isConnected);
    settings.setText("lastPlayerId", "uuid-r");
    session->checkReset();
    EXPECT_EQ(session->state().selectedPlayer, nullptr);
    EXPECT_TRUE(settings.text("lastPlayerId").empty());
}

TEST_F(CastSessionTest, BackgroundAndReturnRejoinTheLastTv) {
    auto tv = player("uuid-bg");
    connect(tv);
    session->didEnterBackground();
    settle(*tv);
    EXPECT_TRUE(session->state().devices.empty());
    EXPECT_EQ(environment.closes, 1);
    EXPECT_EQ(tv->listener(), nullptr);
    lose(tv); // the stack's suspension
    EXPECT_EQ(session->state().selectedPlayer, nullptr);
    EXPECT_EQ(settings.text("lastPlayerId"), "uuid-bg");

    session->willEnterForeground();
    EXPECT_EQ(environment.resumes, 1);
    events.clear();
    discover(tv);
    EXPECT_EQ(events.front().kind, Kind::Rejoining);
    settle(*tv);
    EXPECT_TRUE(session->state().isConnected);
    queue.advance(5s);
    settle(*tv);
    EXPECT_TRUE(session->state().isConnected);
}

TEST_F(CastSessionTest, DisconnectRemovesTheListenerThenStopsAndForgetsTheTv) {
    auto tv = player("uuid-x");
    connect(tv);
    tv->clearCalls();
    session->doDisconnect();
    EXPECT_EQ(session->state().selectedPlayer, nullptr);
    EXPECT_TRUE(settings.text("lastPlayerId").empty());
    settle(*tv);
    EXPECT_EQ(tv->calls(), (std::vector<std::string>{"removeStatusListener", "stop"}));
    EXPECT_EQ(tv->listener(), nullptr);
}

TEST_F(CastSessionTest, HandOverStopsWaitsTwoSecondsThenSetsAndAsksSixSecondsLater) {
    auto tv = player("uuid-h");
    EXPECT_FALSE(session->handOver("http://a/v.mp4", "{}", kFoundVideo));
    connect(tv);
    tv->clearCalls();
    session->castFoundVideo(video(0));
    ASSERT_TRUE(session->handOver("http://a/v.mp4", "{\"title\":\"http://a\"}", kFoundVideo));
    EXPECT_TRUE(session->state().pendingUpdate);
    EXPECT_TRUE(session->state().stopWorkaround);
    EXPECT_EQ(tv->calls(), std::vector<std::string>{"stop"});
    tv->failing("stop"); // a failed stop does not prevent the hand-over
    settle(*tv);
    queue.advance(1999ms);
    EXPECT_EQ(tv->calls().size(), 1u);
    queue.advance(1ms);
    EXPECT_FALSE(session->state().stopWorkaround);
    EXPECT_EQ(tv->calls().back(), "setMediaSource http://a/v.mp4 {\"title\":\"http://a\"} 1 0");
    settle(*tv);
    queue.advance(5999ms);
    EXPECT_FALSE(saw(Kind::LoadQuestion));
    queue.advance(1ms);
    EXPECT_EQ(seen(Kind::LoadQuestion), 1u);
    EXPECT_FALSE(session->state().pendingUpdate);
    EXPECT_TRUE(session->state().record->asked);

    // Once per cast: a retry while the question is up asks nothing more.
    session->handOver("http://a/v2.mp4", "{}", kFoundVideo);
    settle(*tv);
    queue.advance(2s);
    tv->failing("setMediaSource");
    settle(*tv);
    EXPECT_FALSE(session->state().pendingUpdate);
    queue.advance(10s);
    EXPECT_EQ(seen(Kind::LoadQuestion), 1u);
}

// What the TV was handed is served while it has it and no longer: the
// lease ends once the TV is given anything else (another source, the
// splash), is stopped or disconnected, or the hand-over finds no TV.
TEST_F(CastSessionTest, WhatTheTvWasHandedIsServedWhileItHasIt) {
    using orbelle::app::ServingLease;
    int ended = 0;
    const auto lease = [&ended] { return ServingLease([&ended] { ++ended; }); };
    EXPECT_FALSE(session->handOver("http://a/v.mp4", "{}", kFoundVideo, lease()));
    EXPECT_EQ(ended, 1);

    auto tv = player("uuid-s");
    const std::vector<std::pair<const char*, std::function<void()>>> endings = {
        {"another source", [&] { session->handOver("http://a/next.mp4", "{}", kFoundVideo); }},
        {"the splash", [&] { session->loadSplash(true); }},
        {"stopped", [&] { session->stopCastMedia(); }},
        {"disconnected", [&] { session->doDisconnect(); }},
        {"lost", [&] {
             // Another object for the same TV: the connection is over.
             lose(player("uuid-s"));
         }},
    };
    for (const auto& [what, end] : endings) {
        if (!session->state().isConnected)
            connect(tv);
        ended = 0;
        ASSERT_TRUE(session->handOver("http://a/v.mp4", "{}", kFoundVideo, lease())) << what;
        settle(*tv);
        queue.advance(2s);
        settle(*tv);
        EXPECT_EQ(ended, 0) << what;
        end();
        settle(*tv);
        EXPECT_EQ(ended, 1) << what;
    }
}

// A splash decided before a hand-over (the TV's media information still
// asked) is not sent after it: the TV gets what it was handed, served.
TEST_F(CastSessionTest, ASplashDecidedBeforeAHandOverIsNotSentAfterIt) {
    using orbelle::app::ServingLease;
    auto tv = player("uuid-r");
    connect(tv);
    int ended = 0;
    tv->clearCalls();
    tv->holding("getMediaInfo");
    session->loadSplash(true);
    ASSERT_TRUE(session->handOver("http://a/v.mp4", "{}", kFoundVideo, ServingLease([&ended] { ++ended; })));
    tv->holding("getMediaInfo", false);
    settle(*tv);
    queue.advance(2s);
    settle(*tv);
    EXPECT_EQ(tv->calls(), (std::vector<std::string>{"getMediaInfo", "stop", "setMediaSource http://a/v.mp4 {} 1 0"}));
    EXPECT_EQ(ended, 0);
}

// The splash due a second after the connect is not sent when something was
// handed over before then: the TV keeps that, and it stays served.
TEST_F(CastSessionTest, AHandOverBeforeTheSplashIsDueKeepsTheSplashAway) {
    using orbelle::app::ServingLease;
    auto tv = player("uuid-s");
    settings.setText("lastPlayerId", tv->uniqueIdentifier());
    discover(tv);
    settle(*tv);
    ASSERT_TRUE(session->state().isConnected);
    tv->clearCalls();
    int ended = 0;
    ASSERT_TRUE(session->handOver("http://a/v.mp4", "{}", kFoundVideo, ServingLease([&ended] { ++ended; })));
    settle(*tv);
    queue.advance(3s);
    settle(*tv);
    EXPECT_EQ(tv->calls(), (std::vector<std::string>{"stop", "setMediaSource http://a/v.mp4 {} 1 0"}));
    EXPECT_EQ(ended, 0);
    EXPECT_FALSE(session->state().isSplashLoading);
}

// Local media hands over through the same call: the stop, the pause and the
// source on the TV selected by then, but no hold on picking found videos,
// no redraws of their row and no load question.
TEST_F(CastSessionTest, ALocalHandOverHoldsNothingAndAsksNothing) {
    auto tv = player("uuid-l");
    EXPECT_FALSE(session->handOver("http://a/p.jpg", "{}", orbelle::app::HandOverOptions::localMedia()));
    EXPECT_TRUE(events.empty());
    connect(tv);
    tv->clearCalls();
    events.clear();
    settings.setBool("playbar", true);
    ASSERT_TRUE(session->handOver("http://a/p.jpg", "{\"title\":\"Photos\"}",
                                  orbelle::app::HandOverOptions::localMedia()));
    EXPECT_FALSE(session->state().pendingUpdate);
    EXPECT_TRUE(session->state().stopWorkaround);
    EXPECT_EQ(tv->calls(), std::vector<std::string>{"stop"});
    tv->failing("setMediaSource");
    settle(*tv);
    queue.advance(1999ms);
    EXPECT_EQ(tv->calls().size(), 1u);
    queue.advance(1ms);
    EXPECT_FALSE(session->state().stopWorkaround);
    EXPECT_EQ(tv->calls().back(), "setMediaSource http://a/p.jpg {\"title\":\"Photos\"} 1 0");
    settle(*tv);
    queue.advance(10s);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(session->state().record.has_value());
}

// Only the latest hand-over's source reaches the TV: one asked during an
// earlier one's pause goes instead of it, and none is sent that its caller
// no longer wants (a later cast, a file that changed meanwhile) or that the
// user stopped; what such a one named is served no more.
TEST_F(CastSessionTest, OnlyTheLatestHandOverStillWantedAndNotStoppedSendsItsSource) {
    using orbelle::app::HandOverOptions;
    using orbelle::app::ServingLease;
    auto tv = player("uuid-w");
    connect(tv);
    const auto unwanted = [] {
        auto options = HandOverOptions::localMedia();
        options.stillWanted = [] { return false; };
        return options;
    };
    struct Case {
        const char* name;
        std::function<void(const std::function<ServingLease()>&)> then;
        // The sources the TV is sent, and the leases left.
        std::vector<std::string> sent;
        int leases;
    };
    const Case cases[] = {
        {"a later hand-over in the pause",
         [&](const auto& lease) {
             queue.advance(1s);
             session->handOver("http://a/later.mp4", "{}", HandOverOptions::localMedia(), lease());
         },
         {"setMediaSource http://a/later.mp4 {} 1 0"}, 1},
        {"no longer wanted by its caller",
         [&](const auto& lease) { session->handOver("http://a/later.mp4", "{}", unwanted(), lease()); }, {}, 0},
        {"stopped by the user in the pause", [&](const auto&) { session->stopCastMedia(); }, {"stop"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!session->state().isConnected)
            connect(tv);
        int leases = 0;
        const auto lease = [&leases] {
            ++leases;
            return ServingLease([&leases] { --leases; });
        };
        tv->clearCalls();
        ASSERT_TRUE(session->handOver("http://a/first.mp4", "{}", HandOverOptions::localMedia(), lease()));
        c.then(lease);
        for (int step = 0; step < 5; ++step) {
            settle(*tv);
            queue.advance(1s);
        }
        settle(*tv);
        auto calls = tv->calls();
        calls.erase(calls.begin());
        std::erase(calls, std::string("stop"));
        if (!c.sent.empty() && c.sent.front() == "stop")
            EXPECT_TRUE(calls.empty()) << calls.front();
        else
            EXPECT_EQ(calls, c.sent);
        EXPECT_EQ(leases, c.leases);
        if (c.leases == 0) {
            EXPECT_FALSE(session->handOverInFlight());
        }
        session->stopCastMedia();
        settle(*tv);
        EXPECT_EQ(leases, 0);
    }
}

// The same item handed anew (a file that grew while the TV had it) goes on
// as the TV had it: placed where it was before it plays, and left paused
// when the user had paused it, however the TV's readiness is learned; it
// never shows its start. Anything else starts where the TV starts it.
TEST_F(CastSessionTest, AnItemHandedAnewGoesOnWhereAndAsTheTvHadIt) {
    using orbelle::app::HandOverOptions;
    auto tv = player("uuid-p");
    connect(tv);
    struct Case {
        const char* name;
        bool anew;
        int had;
        // Pushed once the source is set (none: learned at the bound's end).
        std::optional<int> ready;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"anew while it played", true, tideplay::PLAYING, tideplay::READY_TO_PLAY,
         {"setMediaSource http://a/clip-whole.mp4 {} 0 0", "seekToPosition 42500 0", "play"}},
        {"anew while paused", true, tideplay::PAUSED, tideplay::READY_TO_PLAY,
         {"setMediaSource http://a/clip-whole.mp4 {} 0 0", "seekToPosition 42500 0"}},
        {"anew, its readiness asked at the bound", true, tideplay::PLAYING, std::nullopt,
         {"setMediaSource http://a/clip-whole.mp4 {} 0 0", "getStatus", "seekToPosition 42500 0", "play"}},
        {"another item", false, tideplay::PLAYING, tideplay::PLAYING,
         {"setMediaSource http://a/clip-whole.mp4 {} 1 0"}},
    };
    const auto pushes = [&](int state, std::int64_t positionMs) {
        tv->setStatus(tideplay::MediaPlayerStatus(state, tideplay::GOOD));
        tv->push(tideplay::MediaPlayerStatus(state, tideplay::GOOD), positionMs);
        queue.runPending();
        settle(*tv);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session->handOver("http://a/clip.mp4", "{}", HandOverOptions::localMedia());
        settle(*tv);
        queue.advance(2s);
        settle(*tv);
        pushes(tideplay::PLAYING, 42500);
        if (c.had == tideplay::PAUSED)
            pushes(tideplay::PAUSED, 42500);
        auto options = HandOverOptions::localMedia();
        options.keepsPosition = c.anew;
        session->handOver("http://a/clip-whole.mp4", "{}", options);
        pushes(tideplay::DONE, 0);
        tv->clearCalls();
        queue.advance(2s);
        pushes(tideplay::PREPARING_MEDIA, 0);
        if (c.ready) {
            pushes(*c.ready, 0);
        } else {
            // Ready without a word.
            tv->setStatus(tideplay::MediaPlayerStatus(tideplay::READY_TO_PLAY, tideplay::GOOD));
            queue.advance(60s);
        }
        settle(*tv);
        auto calls = tv->calls();
        // The details a state change asks for say nothing here.
        std::erase_if(calls, [](const std::string& call) {
            return call == "getDuration" || call == "getMediaInfo" || call == "getPosition";
        });
        EXPECT_EQ(calls, c.after);
        EXPECT_FALSE(session->handOverInFlight());
    }
}

// A TV still preparing what it was handed (a slow site) works on it: the
// hand-over stays in flight, and nothing is handed again, while the TV says
// so within the longer bound; after it the failure is told once, and a
// found video is not cast again. A TV that refuses the source failed it.
TEST_F(CastSessionTest, ATvStillPreparingIsWaitedForAndARefusedSourceFailed) {
    using orbelle::app::HandOverOptions;
    auto tv = player("uuid-s");
    tv->setStatus(MediaPlayerStatus(tideplay::DONE, tideplay::GOOD));
    connect(tv);
    int failures = 0;
    auto local = HandOverOptions::localMedia();
    local.failed = [&failures] { ++failures; };
    const auto sources = [&] {
        const auto calls = tv->calls();
        return std::count_if(calls.begin(), calls.end(),
                             [](const std::string& call) { return call.starts_with("setMediaSource"); });
    };
    const auto handOver = [&](const HandOverOptions& options) {
        tv->clearCalls();
        events.clear();
        ASSERT_TRUE(session->handOver("http://a/slow.mp4", "{}", options));
        settle(*tv);
        queue.advance(2s);
        settle(*tv);
        tv->setStatus(MediaPlayerStatus(tideplay::PREPARING_MEDIA, tideplay::GOOD));
        tv->push(MediaPlayerStatus(tideplay::PREPARING_MEDIA, tideplay::GOOD), 0);
        queue.runPending();
    };

    for (const bool foundVideo : {false, true}) {
        SCOPED_TRACE(foundVideo ? "a found video" : "a local item");
        failures = 0;
        if (foundVideo)
            session->castFoundVideo(video(0));
        handOver(foundVideo ? kFoundVideo : local);
        for (int bound = 1; bound < 5; ++bound) {
            queue.advance(60s);
            settle(*tv);
            EXPECT_TRUE(session->handOverInFlight()) << bound;
        }
        queue.advance(60s);
        settle(*tv);
        EXPECT_FALSE(session->handOverInFlight());
        EXPECT_EQ(sources(), 1);
        EXPECT_EQ(tv->count("stop"), 1u);
        EXPECT_EQ(failures, foundVideo ? 0 : 1);
        EXPECT_EQ(seen(Kind::RetryCast), 0u);
        EXPECT_EQ(seen(Kind::LoadFailed), foundVideo ? 1u : 0u);
        queue.advance(600s);
        settle(*tv);
        EXPECT_EQ(failures, foundVideo ? 0 : 1);
        EXPECT_EQ(seen(Kind::LoadFailed), foundVideo ? 1u : 0u);
    }

    // Refused: a failed cast at once, for either caller.
    tv->failing("setMediaSource");
    failures = 0;
    handOver(local);
    settle(*tv);
    EXPECT_FALSE(session->handOverInFlight());
    EXPECT_EQ(failures, 1);
    session->castFoundVideo(video(1));
    handOver(kFoundVideo);
    settle(*tv);
    EXPECT_FALSE(session->handOverInFlight());
    EXPECT_EQ(seen(Kind::RetryCast), 1u);
}

// Joined comes once per connect, when the splash step is over, whatever it
// decided; a connect whose status is lost joins without a splash.
TEST_F(CastSessionTest, JoinedFollowsTheSplashStepOncePerConnect) {
    struct Case {
        const char* name;
        int state;
        const char* metadata;
        const char* failing;
    };
    const Case cases[] = {
        {"idle TV: the splash", tideplay::NO_MEDIA, "", nullptr},
        {"our own video plays", tideplay::PLAYING, "{\"title\":\"http://a\"}", nullptr},
        {"no media information", tideplay::NO_MEDIA, "", "getMediaInfo"},
        {"no status", tideplay::NO_MEDIA, "", "getStatus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renew();
        auto tv = player("uuid-j");
        tv->setStatus(MediaPlayerStatus(c.state, tideplay::GOOD));
        tv->setMediaInfo(MediaPlayerInfo("", c.metadata, ""));
        if (c.failing)
            tv->failing(c.failing);
        settings.setText("lastPlayerId", tv->uniqueIdentifier());
        discover(tv);
        settle(*tv);
        EXPECT_TRUE(session->state().isConnected);
        if (!c.failing || std::string(c.failing) != "getStatus") {
            EXPECT_FALSE(saw(Kind::Joined));
            queue.advance(1s);
            settle(*tv);
        }
        EXPECT_EQ(seen(Kind::Joined), 1u);
        EXPECT_FALSE(session->state().isSplashLoading);
        // The splash a finished video brings back is no join.
        session->loadSplash(true);
        settle(*tv);
        EXPECT_EQ(seen(Kind::Joined), 1u);
        session->doDisconnect();
        settle(*tv);
    }
}

// A TV that pushes a flood of state changes is asked for the duration and
// the media information once at the first change, once more at the end of
// the interval for the latest, and then not again until the next change.
TEST_F(CastSessionTest, PushedChangesAskForMediaDetailsAtMostOncePerSecond) {
    auto tv = player("uuid-f");
    tv->setStatus(MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD));
    tv->setMediaInfo(MediaPlayerInfo("", "{\"title\":\"http://a\"}", ""));
    connect(tv);
    queue.advance(5s);
    settle(*tv);
    tv->clearCalls();
    for (int i = 0; i < 500; ++i) {
        tv->push(MediaPlayerStatus(i % 2 ? tideplay::PLAYING : tideplay::PAUSED, tideplay::GOOD), i);
        queue.runPending();
        settle(*tv);
    }
    EXPECT_EQ(tv->count("getDuration"), 1u);
    EXPECT_EQ(tv->count("getMediaInfo"), 1u);
    tv->setTimes(0, 45000);
    queue.advance(999ms);
    settle(*tv);
    EXPECT_EQ(tv->count("getDuration"), 1u);
    queue.advance(1ms);
    settle(*tv);
    EXPECT_EQ(tv->count("getDuration"), 2u);
    EXPECT_EQ(tv->count("getMediaInfo"), 2u);
    EXPECT_EQ(session->state().streamDuration, 45);
    EXPECT_EQ(session->state().mediaState, tideplay::PLAYING);
    // Quiet: nothing more; the next change a while later is asked at once.
    queue.advance(10s);
    settle(*tv);
    EXPECT_EQ(tv->count("getDuration"), 2u);
    tv->push(MediaPlayerStatus(tideplay::PAUSED, tideplay::GOOD), 0);
    queue.runPending();
    settle(*tv);
    EXPECT_EQ(tv->count("getDuration"), 3u);
}

TEST_F(CastSessionTest, ReportsAfterTheSessionWentAreDropped) {
    auto tv = player("uuid-late");
    auto queueOnly = std::make_unique<orbelletest::ManualMainQueue>();
    {
        CastSession gone{*queueOnly, settings, environment, CastSession::Splash{}};
        auto listener = gone.discoveryListener();
        gone.deviceDiscovered(tv);
        gone.selectDevice(0);
        std::thread([&] { listener->deviceDiscovered(tv); }).join();
    }
    tv->completeAll();
    EXPECT_GT(queueOnly->runPending(), 0u);
    EXPECT_TRUE(queueOnly->failures().empty());
}

} // namespace
