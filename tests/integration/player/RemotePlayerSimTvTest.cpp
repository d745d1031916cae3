// The remote player against the simulated TV through the real stack: every
// operation is one connection with one call, in the order requested, plain
// and TLS; wire arguments; failures as task errors; refusal while closed.

#include "tideplay/client/RemotePlayerImpl.h"
#include "support/JsonLines.h"
#include "tests/unit/sdk/cpp/core/StackFixture.h"
#include "support/ChildProcess.h"
#include "support/TestIdentity.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

namespace {

using namespace clientfactorytest;
using namespace std::chrono_literals;
using orbelletest::jsonNumber;
using orbelletest::linesWith;
using tideplay::MediaPlayerInfo;
using tideplay::MediaPlayerStatus;
using tideplay::PlayerServiceEndpoint;
using tideplay::RemotePlayerImpl;
using tideplay::Task;
using tidelink::service::makeInetRoute;

// The methods of the TV's "call" log lines, in order.
std::vector<std::string> calledMethods(const std::string& log) {
    std::vector<std::string> methods;
    // Takes the method name from each call line, in log order. For example, a line holding
    // "method": "getVolume" yields "getVolume". Call lines without a match are skipped rather than
    // counted.
    const std::regex method("\"method\": \"([A-Za-z]+)\"");
    for (const auto& line : linesWith(log, "\"event\": \"call\"")) {
        std::smatch match;
        if (std::regex_search(line, match, method)) {
            methods.push_back(match[1].str());
        }
    }
    return methods;
}

// The simulated TV on loopback, unannounced; ended by its pid.
class SimulatedTv {
public:
    // Starts the simulator as a child process. The port stays 0 unless the "ready" line appears
    // within 20 s, so each test checks the port before it uses the TV.
    SimulatedTv(const std::string& folder, const std::string& uuid, bool tls, const std::vector<std::string>& faults = {})
        : log_(folder + "/" + uuid + ".log"), child_(command(log_, uuid, tls, faults)) {
        // Waiting for the newline after "ready" makes sure the whole ready line, with both port
        // numbers, has been written before they are parsed from it.
        if (child_.waitForOutput("\"ready\"", 20s) && child_.waitForOutput("\n", 2s)) {
            port = jsonNumber(child_.output(), "port");
            tlsPort = jsonNumber(child_.output(), "tls_port");
        }
    }

    // Reads the log file afresh on each call, so it holds only what the TV has written up to that
    // moment.
    std::string log() const { return orbelletest::readFile(log_); }

    PlayerServiceEndpoint endpoint(const std::string& uuid, int32_t security) const {
        PlayerServiceEndpoint result;
        result.device = makeDevice(uuid, {{"inet", makeInetRoute("127.0.0.1", "", port, tlsPort)}});
        result.description = makeService("zove.thin.pl", security);
        result.extendedInfo[RemotePlayerImpl::kFriendlyNameKey] = "TV " + uuid;
        return result;
    }

    int port = 0;
    int tlsPort = 0;

private:
    static std::vector<std::string> command(const std::string& log, const std::string& uuid, bool tls,
                                            const std::vector<std::string>& faults) {
        // Port 0 for both listeners lets the OS choose free ports, which the TV then reports in
        // its ready line. With --no-announce the TV is reached only through the endpoint built
        // here.
        std::vector<std::string> argv{"/usr/bin/python3", SIMTV_SCRIPT, "--listen", "127.0.0.1", "--no-announce",
                                      "--port", "0", "--tls-port", "0", "--uuid", uuid, "--log", log,
                                      "--gen-py", SIMTV_GEN_PY, "--gen-py", STACK_GEN_PY};
        if (tls) {
            argv.push_back("--tls");
        }
        // Each fault becomes its own "--fault" pair, for example "--fault stall@getPosition".
        for (const auto& fault : faults) {
            argv.insert(argv.end(), {"--fault", fault});
        }
        return argv;
    }

    std::string log_;
    orbelletest::ChildProcess child_;
};

// A small media file over HTTP on loopback, for the TV to fetch.
class MediaServer {
public:
    // Serves the folder with Python's http.server on an OS-chosen port. The url stays empty if the
    // startup line or its port number never appears, and the test asserts on that.
    explicit MediaServer(const std::string& folder)
        : child_({"/usr/bin/python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", folder, "0"}) {
        // Writes a 64 KiB clip of repeated 'v' bytes. The server reads the directory per request,
        // so writing the file after the server starts is enough.
        std::ofstream(folder + "/clip.mp4") << std::string(64 * 1024, 'v');
        std::smatch match;
        if (child_.waitForOutput(") ...", 20s)) {
            const std::string out = child_.output();
            if (std::regex_search(out, match, std::regex("port ([0-9]+)"))) {
                url = "http://127.0.0.1:" + match[1].str() + "/clip.mp4";
            }
        }
    }
    std::string url;

private:
    orbelletest::ChildProcess child_;
};

template <typename T>
std::string outcomeOf(const Task<T>& task) {
    // Turns a task into a comparable string: "not completed" after 60 s, "error <domain> <code>"
    // on failure, and "ok" otherwise. For example, a failure in domain "Default TException." with
    // code 126 gives "error Default TException. 126".
    if (!task.waitFor(60s)) {
        return "not completed";
    }
    return task.hasError() ? "error " + task.error().domain + " " + std::to_string(task.error().code) : "ok";
}

// Bodies count themselves until after their task completed: once a job
// queued behind them has run, every earlier body has ended.
int activeCallsAfterDrain(RemotePlayerImpl& player) {
    // Posts a job to the player's own queue that completes a fresh task. Once that task is done,
    // every job queued before it has run, so the active-call count is read only then. The function
    // returns -1 if the drain does not finish within 60 s.
    tidelink::base::TaskCompletionSource<void> source;
    Task<void> drained = source.task();
    player.queue().post([shared = std::make_shared<tidelink::base::TaskCompletionSource<void>>(std::move(source))] {
        shared->setResult();
    });
    return drained.waitFor(60s) ? RemotePlayerImpl::getActiveNetworkCalls() : -1;
}

// Ignores status changes. It serves only as a distinct listener object for the add and remove
// calls.
class RecordingListener : public tideplay::MediaPlayerStatusListener {
public:
    void onStatusChange(const MediaPlayerStatus&, int64_t) override {}
};

// Set by the test thread and read through isSuspending wherever the player consults the check
// installed below, so it is atomic.
std::atomic<bool> suspending{false};
bool isSuspending() { return suspending.load(); }

class RemotePlayerSimTvTest : public StackFixture {
protected:
    // Each test starts with the player open. The process device callback carries the sid
    // "cb_4711", which the first test later looks for in the status-callback call lines.
    RemotePlayerSimTvTest() {
        startRegistrar();
        suspending = false;
        RemotePlayerImpl::setSuspendingCheck(&isSuspending);
        tidelink::service::DeviceCallback record;
        tidelink::service::Description callbackService;
        callbackService.__set_sid("cb_4711");
        record.__set_callbackService(callbackService);
        RemotePlayerImpl::setProcessDeviceCallback(record);
    }
    // Removes the check so no later test sees this fixture's flag.
    ~RemotePlayerSimTvTest() override {
        suspending = false;
        RemotePlayerImpl::setSuspendingCheck(nullptr);
    }

    // Bounds a whole test at 200 s, above the 60 s each single outcome wait may take.
    orbelletest::Watchdog watchdog{std::chrono::seconds(200), "remote player against the simulated TV"};
};

// Runs the whole sequence twice, first plain and then with TLS. Each pass starts its own TV with
// its own uuid and log. Security 1 is passed for the TLS pass and 0 for the plain one, so the log
// check at the end can require exactly one "tls" line per call only in the TLS pass.
TEST_F(RemotePlayerSimTvTest, EveryOperationIsOneConnectionAndOneCallInOrderPlainAndTls) {
    MediaServer media(folder.path());
    ASSERT_FALSE(media.url.empty()) << "media server did not start";
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        const std::string uuid = tls ? "simtv-ops-tls" : "simtv-ops-plain";
        SimulatedTv tv(folder.path(), uuid, tls);
        ASSERT_NE(0, tv.port) << "simulated TV did not start";
        auto player = RemotePlayerImpl::initWith(tv.endpoint(uuid, tls ? 1 : 0));
        auto listener = std::make_shared<RecordingListener>();

        // Queued all at once: each waits for the one before it.
        auto setVolume = player->setVolume(0.3);
        auto getVolume = player->getVolume();
        auto setMute = player->setMute(true);
        auto isMute = player->isMute();
        auto mime = player->isMimeTypeSupported("video/mp4");
        auto style = player->setPlayerStyle("{\"background\":\"black\"}");
        auto command = player->sendCommand("hello");
        auto interval = player->setPositionUpdateInterval(2000);
        auto add = player->addStatusListener(listener);
        auto addAgain = player->addStatusListener(std::make_shared<RecordingListener>());
        auto remove = player->removeStatusListener(listener);
        auto source = player->setMediaSource(media.url, "{\"title\":\"clip\"}", true, false);
        // getVolume reading back 0.3 and isMute reading true depend on the set calls having
        // reached the TV first, in queue order.
        EXPECT_EQ("ok", outcomeOf(setVolume));
        ASSERT_EQ("ok", outcomeOf(getVolume));
        EXPECT_EQ(0.3, getVolume.result());
        EXPECT_EQ("ok", outcomeOf(setMute));
        ASSERT_EQ("ok", outcomeOf(isMute));
        EXPECT_TRUE(isMute.result());
        ASSERT_EQ("ok", outcomeOf(mime));
        EXPECT_TRUE(mime.result());
        EXPECT_EQ("ok", outcomeOf(style));
        EXPECT_EQ("ok", outcomeOf(command));
        EXPECT_EQ("ok", outcomeOf(interval));
        EXPECT_EQ("ok", outcomeOf(add));
        EXPECT_EQ("ok", outcomeOf(addAgain));
        EXPECT_EQ("ok", outcomeOf(remove));
        ASSERT_EQ("ok", outcomeOf(source));

        // The TV fetches the clip and plays it.
        int polls = 0;
        MediaPlayerStatus status;
        // Polls up to 200 times, 50 ms apart. polls counts the getStatus calls made before the one
        // that saw PLAYING.
        for (; polls < 200; ++polls) {
            auto task = player->getStatus();
            ASSERT_EQ("ok", outcomeOf(task));
            status = task.result();
            if (status.state() == tideplay::PLAYING) {
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_EQ(tideplay::PLAYING, status.state());
        EXPECT_TRUE(status.isMuteSet() && status.isMute());
        EXPECT_TRUE(status.isVolumeSet());
        // The break skips the loop's increment, so this counts the last call. For example, if
        // PLAYING comes on the third call, polls is 2 at the break and 3 here, which is the number
        // of getStatus lines expected.
        ++polls;

        // Queued together like the first batch. The position check relies on the seek to 5000
        // having run before getPosition.
        auto seek = player->seekToPosition(5000, 0);
        auto position = player->getPosition();
        auto duration = player->getDuration();
        auto pause = player->pause();
        auto play = player->play();
        auto info = player->getMediaInfo();
        auto stop = player->stop();
        EXPECT_EQ("ok", outcomeOf(seek));
        ASSERT_EQ("ok", outcomeOf(position));
        EXPECT_GE(position.result(), 5000);
        ASSERT_EQ("ok", outcomeOf(duration));
        EXPECT_EQ(120000, duration.result());
        EXPECT_EQ("ok", outcomeOf(pause));
        EXPECT_EQ("ok", outcomeOf(play));
        ASSERT_EQ("ok", outcomeOf(info));
        EXPECT_EQ(media.url, info.result().source());
        EXPECT_EQ("{\"title\":\"clip\"}", info.result().metadata());
        EXPECT_EQ("ok", outcomeOf(stop));
        // Every call body must have ended by the time the queue drains.
        EXPECT_EQ(0, activeCallsAfterDrain(*player));

        // The second listener cost no connection; every other operation one.
        std::vector<std::string> expected{"setVolume", "getVolume", "setMute", "isMute", "isMimeTypeSupported",
                                          "setPlayerStyle", "sendCommand", "setPositionUpdateInterval",
                                          "addStatusCallback", "removeStatusCallback", "setMediaSource"};
        // One getStatus entry for each poll, placed between setMediaSource and the second batch,
        // as they were called.
        expected.insert(expected.end(), polls, "getStatus");
        expected.insert(expected.end(),
                        {"seek", "getPosition", "getDuration", "pause", "play", "getMediaInfo", "stop"});
        const std::string log = tv.log();
        EXPECT_EQ(expected, calledMethods(log));
        // One connection line and one head line per call means no connection was reused or opened
        // without a call.
        EXPECT_EQ(expected.size(), linesWith(log, "\"event\": \"connection\"").size());
        EXPECT_EQ(expected.size(), linesWith(log, "\"event\": \"head\"").size());
        EXPECT_EQ(tls ? expected.size() : 0u, linesWith(log, "\"event\": \"tls\"").size());
        // The status-callback record travelled whole.
        for (const auto& line : linesWith(log, "StatusCallback")) {
            if (line.find("\"event\": \"call\"") != std::string::npos) {
                EXPECT_NE(std::string::npos, line.find("cb_4711")) << line;
            }
        }
        // The client information names this installation.
        const auto sources = linesWith(log, "\"method\": \"setMediaSource\", \"seqid\"");
        ASSERT_EQ(1u, sources.size());
        // The Uuid in the client information must equal this process's device id.
        EXPECT_NE(std::string::npos, sources[0].find("\\\"Uuid\\\" : \\\"" + RemotePlayerImpl::getDeviceId() + "\\\""))
            << sources[0];
        EXPECT_NE(std::string::npos, sources[0].find("\\\"PackageName\\\" : \\\"Linux-org.orbelle.Orbelle\\\""))
            << sources[0];
        EXPECT_NE(std::string::npos, sources[0].find("\\\"OSVersion\\\" : \\\"Linux-12\\\"")) << sources[0];
    }
}

TEST_F(RemotePlayerSimTvTest, ArgumentsAreMappedOnTheWire) {
    SimulatedTv tv(folder.path(), "simtv-args", false);
    ASSERT_NE(0, tv.port) << "simulated TV did not start";
    auto player = RemotePlayerImpl::initWith(tv.endpoint("simtv-args", 0));
    // Intervals below 1000, including 0 and negative values, are expected as 1000 on the wire,
    // while 1500 passes unchanged. The expected list below states this.
    const std::pair<int64_t, const char*> intervals[] = {
        {999, "1000"}, {0, "1000"}, {-5, "1000"}, {1000, "1000"}, {1500, "1500"}};
    for (const auto& [interval, wire] : intervals) {
        EXPECT_EQ("ok", outcomeOf(player->setPositionUpdateInterval(interval))) << interval;
    }
    // Without media the TV refuses a seek, but the request has gone out.
    for (uint32_t mode : {0u, 1u, 2u}) {
        outcomeOf(player->seekToPosition(-250, mode));
    }
    std::vector<std::string> seen;
    for (const auto& line : linesWith(tv.log(), "\"event\": \"call\"")) {
        std::smatch match;
        // The pattern stops at the first '}', so it captures only flat argument objects like
        // these.
        if (std::regex_search(line, match, std::regex("\"args\": (\\{[^}]*\\})"))) {
            seen.push_back(match[1].str());
        }
    }
    EXPECT_EQ((std::vector<std::string>{
                  "{\"freqMs\": 1000}", "{\"freqMs\": 1000}", "{\"freqMs\": 1000}", "{\"freqMs\": 1000}",
                  "{\"freqMs\": 1500}", "{\"positionMilliseconds\": -250, \"seekMode\": 0}",
                  "{\"positionMilliseconds\": -250, \"seekMode\": 1}",
                  "{\"positionMilliseconds\": -250, \"seekMode\": 1}"}),
              seen);
}

TEST_F(RemotePlayerSimTvTest, StatusListenersReachTheTvOnlyWhenTheFirstComesOrTheLastGoes) {
    SimulatedTv tv(folder.path(), "simtv-listeners", false);
    ASSERT_NE(0, tv.port) << "simulated TV did not start";
    auto player = RemotePlayerImpl::initWith(tv.endpoint("simtv-listeners", 0));
    auto held = std::make_shared<RecordingListener>();
    auto other = std::make_shared<RecordingListener>();
    EXPECT_EQ("ok", outcomeOf(player->removeStatusListener(other)));  // none held: still sent
    EXPECT_EQ("ok", outcomeOf(player->addStatusListener(held)));
    EXPECT_EQ("ok", outcomeOf(player->addStatusListener(other)));     // not stored, nothing sent
    EXPECT_EQ("ok", outcomeOf(player->removeStatusListener(other)));  // not the held one: nothing sent
    EXPECT_EQ("ok", outcomeOf(player->removeStatusListener(held)));
    // Only the first add and the remove of the held listener reach the TV, plus the remove sent
    // while none was held.
    EXPECT_EQ((std::vector<std::string>{"removeStatusCallback", "addStatusCallback", "removeStatusCallback"}),
              calledMethods(tv.log()));
}

TEST_F(RemotePlayerSimTvTest, ARefusedHandshakeFailsTheTask) {
    // The TV refuses the handshake for the player service, so no call is ever made.
    SimulatedTv tv(folder.path(), "simtv-refuses", false, {"refuse@handshake:zove.thin.pl"});
    ASSERT_NE(0, tv.port) << "simulated TV did not start";
    auto player = RemotePlayerImpl::initWith(tv.endpoint("simtv-refuses", 0));
    const std::string outcome = outcomeOf(player->getStatus());
    // The handshake message becomes the error domain; the connection id in it varies, hence the
    // wildcard.
    EXPECT_TRUE(std::regex_match(outcome, std::regex("error Server rejected handshake: Fail for connection id: .* 126")))
        << outcome;
    // A failed handshake must still end the call body.
    EXPECT_EQ(0, activeCallsAfterDrain(*player));
}

TEST_F(RemotePlayerSimTvTest, DeclaredAndProtocolFailuresReachTheTask) {
    // One fault per method, each producing a different failure. The expected messages below all
    // carry code 126.
    SimulatedTv tv(folder.path(), "simtv-errors", false,
                   {"player-exception@getPosition", "wrong-name@getVolume", "exception@pause", "empty@getDuration"});
    ASSERT_NE(0, tv.port) << "simulated TV did not start";
    auto player = RemotePlayerImpl::initWith(tv.endpoint("simtv-errors", 0));
    EXPECT_EQ("error Default TException. 126", outcomeOf(player->getPosition()));
    EXPECT_EQ("error getVolume failed: wrong method name 126", outcomeOf(player->getVolume()));
    EXPECT_EQ("error simulated failure of pause 126", outcomeOf(player->pause()));
    EXPECT_EQ("error getDuration failed: unknown result 126", outcomeOf(player->getDuration()));
    // The connection is gone after each: the next call is served normally.
    EXPECT_EQ("ok", outcomeOf(player->isMute()));
    EXPECT_EQ(0, activeCallsAfterDrain(*player));
}

TEST_F(RemotePlayerSimTvTest, ATvThatStallsFailsTheOperationAndFreesTheQueue) {
    SimulatedTv tv(folder.path(), "simtv-stalls", false, {"stall@getPosition"});
    ASSERT_NE(0, tv.port) << "simulated TV did not start";
    // A read time-out shorter than the 15 s default keeps the test short.
    const RemotePlayerImpl::Limits defaults = RemotePlayerImpl::limits();
    RemotePlayerImpl::Limits shortened = defaults;
    shortened.readTimeoutMs = 3000;
    RemotePlayerImpl::setLimits(shortened);
    auto player = RemotePlayerImpl::initWith(tv.endpoint("simtv-stalls", 0));
    // isMute is queued behind the stalled call; it can finish only after that call times out.
    auto stalled = player->getPosition();
    auto next = player->isMute();
    // The connection's read time-out ends the call; without one both tasks
    // would wait for ever.
    const std::string outcome = outcomeOf(stalled);
    EXPECT_NE(std::string::npos, outcome.find("timed out")) << outcome;
    EXPECT_EQ("ok", outcomeOf(next));
    // The stall must not leave a call body counted as active.
    EXPECT_EQ(0, activeCallsAfterDrain(*player));
    RemotePlayerImpl::setLimits(defaults);
}

TEST_F(RemotePlayerSimTvTest, ClosedPlayerSideRefusesWithoutAConnectionAndANewEndpointIsUsedAfterwards) {
    SimulatedTv tv(folder.path(), "simtv-closed", false);
    SimulatedTv moved(folder.path(), "simtv-moved", false);
    ASSERT_NE(0, tv.port) << "simulated TV did not start";
    ASSERT_NE(0, moved.port) << "second simulated TV did not start";
    auto player = RemotePlayerImpl::initWith(tv.endpoint("simtv-closed", 0));

    // Queued while open, started after the close: refused too.
    std::mutex mutex;
    std::condition_variable wake;
    bool released = false;
    // Holds the queue until released, so getPosition stays queued while the player is still open
    // and starts only after suspending is set.
    player->queue().post([&] {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [&] { return released; });
    });
    auto queuedBeforeClose = player->getPosition();
    suspending = true;
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        wake.notify_all();
    }
    // A refusal while closed reports the stack's error domain with code 126.
    const std::string refusal = std::string("error ") + RemotePlayerImpl::kStackErrorDomain + " 126";
    EXPECT_EQ(refusal, outcomeOf(queuedBeforeClose));
    EXPECT_EQ(refusal, outcomeOf(player->play()));
    EXPECT_EQ(refusal, outcomeOf(player->addStatusListener(std::make_shared<RecordingListener>())));
    EXPECT_EQ(0, activeCallsAfterDrain(*player));
    // No refused operation opened a connection to the TV.
    EXPECT_TRUE(linesWith(tv.log(), "\"event\": \"connection\"").empty()) << tv.log();

    // Open again; then the device moves.
    suspending = false;
    EXPECT_EQ("ok", outcomeOf(player->isMute()));
    // The endpoint keeps the uuid "simtv-closed" but carries the second TV's ports.
    player->setRealService(moved.endpoint("simtv-closed", 0));
    EXPECT_EQ("ok", outcomeOf(player->getVolume()));
    // Each TV saw only the call made while it was the current endpoint.
    EXPECT_EQ((std::vector<std::string>{"isMute"}), calledMethods(tv.log()));
    EXPECT_EQ((std::vector<std::string>{"getVolume"}), calledMethods(moved.log()));
}

} // namespace
