#pragma once

// A cast session connected to a fake TV on a manual main queue, with the
// picker over a fake alert presenter: what the cast controllers' tests
// share.

#include "app/base/AppSettings.h"
#include "app/cast/CastSession.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeRemotePlayer.h"
#include "support/ManualMainQueue.h"
#include "support/TempFolder.h"
#include "ui/cast/CastPicker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace casttest {

class Environment : public orbelle::app::CastSession::Environment {
public:
    std::string wifiAddress() override { return wifi; }
    bool serversRunning() override { return true; }
    void closeSearch() override { ++closed; }
    void resumeSearch() override { ++resumed; }
    std::string splashAddress(const std::string& address) override { return "http://" + address + ":1/tmp/splash.jpg"; }
    void openBrowser() override {}
    void castingTo(const std::vector<std::string>&) override {}
    std::uint64_t sentToTvCastTo() override { return 0; }
    bool sendingToTvCastTo(const std::string&) override { return false; }
    std::uint16_t webServerPort() override { return 1; }

    std::string wifi = "192.168.5.20";
    // The device searches closed and resumed through the session.
    int closed = 0;
    int resumed = 0;
};

class CastFixture : public ::testing::Test {
protected:
    // The splash picture the session copies when it hands the TV the splash.
    CastFixture() { std::ofstream(folder.file("splash-source.jpg")) << "JPEG"; }
    ~CastFixture() override {
        queue.close();
        for (auto& p : made)
            p->abandonOpenTasks();
    }

    std::shared_ptr<orbelletest::FakeRemotePlayer> player(const std::string& uuid, const std::string& name) {
        made.push_back(std::make_shared<orbelletest::FakeRemotePlayer>(uuid, name));
        return made.back();
    }
    void discover(const std::shared_ptr<orbelletest::FakeRemotePlayer>& p) {
        std::thread([&] { session.discoveryListener()->deviceDiscovered(p); }).join();
        queue.runPending();
    }
    void settle(orbelletest::FakeRemotePlayer& p) {
        while (p.completeAll() > 0)
            queue.runPending();
    }
    // The TV reports its media as a TV pushes it: the state and the
    // position in seconds, and the duration it answers when the session
    // asks on the change of state (through another state when it stays
    // the same). Then the playback bar redrew, so the next redraw runs the
    // position on.
    void reports(orbelletest::FakeRemotePlayer& tv, int state, double position, double duration) {
        const auto ms = [](double seconds) { return static_cast<std::int64_t>(seconds * 1000); };
        reportsMilliseconds(tv, state, ms(position), ms(duration));
    }
    // The same with the TV's own numbers, whatever they are.
    void reportsMilliseconds(orbelletest::FakeRemotePlayer& tv, int state, std::int64_t positionMs,
                             std::int64_t durationMs) {
        tv.setTimes(positionMs, durationMs);
        if (session.state().mediaState == state) {
            const int through = state == tideplay::PREPARING_MEDIA ? tideplay::READY_TO_PLAY : tideplay::PREPARING_MEDIA;
            tv.push(tideplay::MediaPlayerStatus(through, tideplay::GOOD), positionMs);
            queue.runPending();
            settle(tv);
        }
        tv.push(tideplay::MediaPlayerStatus(state, tideplay::GOOD), positionMs);
        queue.runPending();
        settle(tv);
        session.advancePosition();
    }
    // Connected through the picker; the TV keeps its media.
    std::shared_ptr<orbelletest::FakeRemotePlayer> connected(const std::string& mediaTitle = "Orbelle") {
        auto tv = player("uuid-tv", "Living room");
        tv->setStatus(tideplay::MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD));
        tv->setMediaInfo(tideplay::MediaPlayerInfo("", "{\"title\":\"" + mediaTitle + "\"}", ""));
        discover(tv);
        picker.chooseDevice();
        alerts.answerTop(0);
        settle(*tv);
        queue.advance(std::chrono::seconds(2));
        settle(*tv);
        EXPECT_TRUE(session.state().isConnected);
        tv->clearCalls();
        return tv;
    }

    orbelletest::ManualMainQueue queue;
    orbelletest::TempFolder folder;
    orbelle::app::AppSettings settings{folder.file("settings.ini"), folder.file("group.ini")};
    Environment environment;
    // Every reported change of state asks for the duration at once: the
    // tests report changes back to back without the clock moving.
    orbelle::app::CastSession session{queue, settings, environment,
                                      orbelle::app::CastSession::Splash{folder.file("splash-source.jpg"), folder.file("tmp")},
                                      orbelle::app::CastSessionLimits{.mediaDetailsInterval = std::chrono::milliseconds(0)}};
    orbelletest::FakeAlertPresenter alerts;
    bool browserOnTop = true;
    int settingsOpened = 0;
    orbelle::ui::CastPicker picker{session, alerts,
                                   orbelle::ui::CastPicker::Hooks{[this] { return environment.wifi; },
                                                                  [this] { return browserOnTop; },
                                                                  [this] { ++settingsOpened; }}};
    std::vector<std::shared_ptr<orbelletest::FakeRemotePlayer>> made;
};

} // namespace casttest
