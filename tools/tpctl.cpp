// tpctl: finds TV players and drives one of them through the player client,
// printing one JSON object per line on stdout (the stack logs to stderr).
//
//   discover: a "found" or "lost" line per change, with the player's number
//             (the same number means the same player object).
//   run:      waits for the player of --uuid, then runs the timed steps and
//             prints a "step" line for each with its result or its error,
//             and a "status" line for every status a listener receives;
//             close and resume say when they began ("began_us", as
//             "t_us") and how long they blocked, operations how long they
//             took to complete ("took_us").
//   install:  the same for the install service of the TV of --uuid, whose
//             "found" and "lost" lines carry a "service" number; with
//             --players it also searches players and reports theirs.
// Exit status: 0, or 1 when a step failed, 2 when the player (or install
// service) was not found, 64 for a bad command line.

#include "sdk/cpp/base/Logger.h"
#include "tideplay/client/DiscoveryController.h"
#include "tideplay/client/InstallDiscoveryController.h"
#include "tideplay/client/RemoteInstallService.h"
#include "tideplay/client/RemoteMediaPlayer.h"
#include "tools/JsonLine.h"
#include "tools/TpctlSteps.h"

#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using tidelink::base::Logger;

namespace {

using namespace std::chrono_literals;
using tideplay::MediaPlayerStatus;
using tideplay::RemoteInstallService;
using tideplay::RemoteMediaPlayer;
using tideplay::Task;
using tpctl::JsonLine;

// Wall-clock microseconds since the Unix epoch, used for the "t_us" and "began_us" fields that a
// reader lines up against other clocks; durations use steady_clock instead. For tv_sec 2 and
// tv_nsec 500999 it gives 2000500, dropping the sub-microsecond part.
int64_t wallMicros() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// One sink for every line, shared by the main thread and the stack's listener threads; a single
// mutex guards both the writes and the object numbering.
class Output {
public:
    // The time stamp is taken before the lock, so it marks when the line was built; two threads
    // can stamp in one order and write in the other. Flushing each line lets a reader on a pipe,
    // where stdout is fully buffered, see it at once.
    void emit(JsonLine line) {
        line.add("t_us", wallMicros());
        std::lock_guard<std::mutex> lock(mutex_);
        std::fputs((line.text() + "\n").c_str(), stdout);
        std::fflush(stdout);
    }

    // The same object always gets the same number.
    int numberOf(const void* object) {
        std::lock_guard<std::mutex> lock(mutex_);
        // emplace leaves an existing entry alone and returns it, so a known object keeps its
        // number; a new one gets the count plus one, so the first object is 1 and the second 2.
        auto [it, added] = numbers_.emplace(object, static_cast<int>(numbers_.size()) + 1);
        return it->second;
    }

private:
    std::mutex mutex_;
    std::map<const void*, int> numbers_;
};

// Allocated once and never deleted, so no destructor runs while listener threads may still be
// emitting as the process ends.
Output& output() {
    static Output* out = new Output();
    return *out;
}

// Prints every player found or lost and keeps the first found one whose identifier equals the
// wanted one; with an empty wanted identifier it only reports.
class Discovery : public tideplay::PlayerDiscoveryListener {
public:
    explicit Discovery(std::string wanted) : wanted_(std::move(wanted)) {}

    void deviceDiscovered(std::shared_ptr<RemoteMediaPlayer> player) override {
        report("found", player);
        // Only the first match is kept: a later "found" for the same identifier still prints a
        // line but does not replace it.
        if (!wanted_.empty() && player->uniqueIdentifier() == wanted_) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!found_) {
                found_ = player;
                changed_.notify_all();
            }
        }
    }
    // Losing a player leaves found_ as it is, so a player already found is still handed out.
    void deviceLost(std::shared_ptr<RemoteMediaPlayer> player) override { report("lost", player); }

    // The predicate is checked before waiting, so a player found before this call returns at once;
    // after the limit without a match the result is null.
    std::shared_ptr<RemoteMediaPlayer> waitForWanted(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, limit, [this] { return found_ != nullptr; });
        return found_;
    }

private:
    // numberOf takes and releases the lock while the arguments are built, before emit takes the
    // same non-recursive mutex, so the two never nest.
    static void report(const char* event, const std::shared_ptr<RemoteMediaPlayer>& player) {
        output().emit(JsonLine()
                          .add("event", event)
                          .add("uuid", player->uniqueIdentifier())
                          .add("name", player->name())
                          .add("player", output().numberOf(player.get())));
    }

    std::string wanted_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<RemoteMediaPlayer> found_;
};

// Uses the same found/lost reporting and first-match wait as Discovery, for install services; here
// the wanted identifier is compared even when it is empty.
class InstallDiscovery : public tideplay::InstallServiceDiscoveryListener {
public:
    explicit InstallDiscovery(std::string wanted) : wanted_(std::move(wanted)) {}

    void installServiceDiscovered(std::shared_ptr<RemoteInstallService> service) override {
        report("found", service);
        if (service->uniqueIdentifier() == wanted_) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!found_) {
                found_ = service;
                changed_.notify_all();
            }
        }
    }
    void installServiceLost(std::shared_ptr<RemoteInstallService> service) override { report("lost", service); }

    std::shared_ptr<RemoteInstallService> waitForWanted(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, limit, [this] { return found_ != nullptr; });
        return found_;
    }

private:
    static void report(const char* event, const std::shared_ptr<RemoteInstallService>& service) {
        output().emit(JsonLine()
                          .add("event", event)
                          .add("uuid", service->uniqueIdentifier())
                          .add("name", service->name())
                          .add("service", output().numberOf(service.get())));
    }

    std::string wanted_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<RemoteInstallService> found_;
};

class PrintingStatusListener : public tideplay::MediaPlayerStatusListener {
public:
    // player is the number Output gave the player object, so status lines match that player's
    // "found" line.
    explicit PrintingStatusListener(int player) : player_(player) {}
    void onStatusChange(const MediaPlayerStatus& status, int64_t positionMs) override {
        JsonLine line;
        line.add("event", "status")
            .add("player", player_)
            .add("state", status.state())
            .add("condition", status.condition())
            .add("position", positionMs);
        // Mute and volume go in only when the status carries them, so an absent key means not
        // reported rather than false or zero.
        if (status.isMuteSet()) {
            line.add("mute", status.isMute());
        }
        if (status.isVolumeSet()) {
            line.add("volume", status.volume());
        }
        output().emit(line);
    }

private:
    int player_;
};

// Tasks still running; the program waits for them before it ends.
class Outstanding {
public:
    void started() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
    }
    // The failure flag only ever turns on: a later success does not clear an earlier failure.
    void finished(bool failed) {
        std::lock_guard<std::mutex> lock(mutex_);
        --count_;
        failed_ = failed_ || failed;
        changed_.notify_all();
    }
    // Records a failure that has no task, such as a step that threw; the count is left unchanged.
    void noteFailure() {
        std::lock_guard<std::mutex> lock(mutex_);
        failed_ = true;
    }
    // True once the count is zero within the limit; a count already at zero returns at once.
    bool waitAll(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return count_ == 0; });
    }
    bool failed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return failed_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
    bool failed_ = false;
};

// "at" is the step's scheduled offset in milliseconds, not the time it actually ran.
JsonLine stepLine(const tpctl::Step& step) {
    return JsonLine().add("event", "step").add("at", step.atMs).add("op", step.operation);
}

// A task with no value adds nothing beyond "ok".
void addValue(JsonLine& line, const std::monostate&) { (void)line; }
void addValue(JsonLine& line, double value) { line.add("result", value); }
void addValue(JsonLine& line, const std::string& value) { line.add("result", value); }
void addValue(JsonLine& line, bool value) { line.add("result", value); }
void addValue(JsonLine& line, int64_t value) { line.add("result", value); }
void addValue(JsonLine& line, const MediaPlayerStatus& status) {
    line.add("state", status.state()).add("condition", status.condition());
    if (status.isMuteSet()) {
        line.add("mute", status.isMute());
    }
    if (status.isVolumeSet()) {
        line.add("volume", status.volume());
    }
}
void addValue(JsonLine& line, const tideplay::MediaPlayerInfo& info) {
    line.add("source", info.source()).add("metadata", info.metadata()).add("extra", info.extra());
}

template <typename T>
void report(Task<T> task, tpctl::Step step, Outstanding& outstanding) {
    // Counted before the continuation is attached, so waitAll cannot see zero while this task is
    // still pending.
    outstanding.started();
    // The clock starts after the call that made the task has returned, so "took_us" runs from then
    // until the continuation runs, not over the call's own blocking time.
    const auto begin = std::chrono::steady_clock::now();
    // outstanding is captured by reference; the runners that own it are never deleted, so it
    // outlives every continuation.
    task.continueWith([step, begin, &outstanding](const Task<T>& done) {
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin);
        JsonLine line = stepLine(step);
        line.add("took_us", static_cast<int64_t>(took.count()));
        // A failed task's code and domain are printed and, through finished, make the exit status
        // 1.
        const bool failed = done.hasError();
        if (failed) {
            const auto error = done.error();
            line.add("ok", false).add("code", error.code).add("domain", error.domain);
        } else {
            line.add("ok", true);
            addValue(line, done.result());
        }
        output().emit(line);
        outstanding.finished(failed);
    });
}

// Close or resume, with when it began and how long it blocked. What it
// sets off on the stack's threads may be reported before this step's line,
// so what follows from it is ordered by the beginning.
template <typename Controller>
void runLifeCycleStep(Controller& controller, const tpctl::Step& step) {
    // The start is read on both clocks: wall time to line up with other lines' "t_us", and steady
    // time for a duration that no clock change can distort.
    const int64_t began = wallMicros();
    const auto begin = std::chrono::steady_clock::now();
    // Any operation other than "close" resumes; the callers pass only close or resume.
    step.operation == "close" ? controller.close() : controller.resume();
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin);
    output().emit(
        stepLine(step).add("ok", true).add("began_us", began).add("took_us", static_cast<int64_t>(took.count())));
}

// Runs player steps by name on the found player. One listener object serves every listen and
// unlisten, so removal is given the same pointer that was added. An unknown operation does nothing
// and prints no line.
class Runner {
public:
    Runner(tideplay::DiscoveryController& controller, std::shared_ptr<RemoteMediaPlayer> player)
        : controller_(controller), player_(std::move(player)),
          listener_(std::make_shared<PrintingStatusListener>(output().numberOf(player_.get()))) {}

    void run(const tpctl::Step& step) {
        const auto& op = step.operation;
        const auto& a = step.args;
        RemoteMediaPlayer& p = *player_;
        // Close and resume act on the discovery controller, not on the player, and block instead
        // of returning a task.
        if (op == "close" || op == "resume") {
            runLifeCycleStep(controller_, step);
        } else if (op == "getVolume") {
            report(p.getVolume(), step, outstanding);
        } else if (op == "setVolume") {
            report(p.setVolume(tpctl::parseDouble(a[0])), step, outstanding);
        } else if (op == "isMute") {
            report(p.isMute(), step, outstanding);
        } else if (op == "setMute") {
            report(p.setMute(tpctl::parseBool(a[0])), step, outstanding);
        } else if (op == "getPosition") {
            report(p.getPosition(), step, outstanding);
        } else if (op == "getDuration") {
            report(p.getDuration(), step, outstanding);
        } else if (op == "getStatus") {
            report(p.getStatus(), step, outstanding);
        } else if (op == "isMimeTypeSupported") {
            report(p.isMimeTypeSupported(a[0]), step, outstanding);
        } else if (op == "pause") {
            report(p.pause(), step, outstanding);
        } else if (op == "play") {
            report(p.play(), step, outstanding);
        } else if (op == "stop") {
            report(p.stop(), step, outstanding);
        } else if (op == "seekToPosition") {
            // The arguments are position, then mode; the mode is parsed as a 64-bit integer and
            // cast to 32-bit unsigned.
            const int64_t mode = tpctl::parseInteger(a[1]);
            report(p.seekToPosition(tpctl::parseInteger(a[0]), static_cast<uint32_t>(mode)), step, outstanding);
        } else if (op == "setMediaSource") {
            // The arguments are two strings passed as given, then two booleans.
            report(p.setMediaSource(a[0], a[1], tpctl::parseBool(a[2]), tpctl::parseBool(a[3])), step, outstanding);
        } else if (op == "addStatusListener" || op == "listen") {
            report(p.addStatusListener(listener_), step, outstanding);
        } else if (op == "removeStatusListener" || op == "unlisten") {
            report(p.removeStatusListener(listener_), step, outstanding);
        } else if (op == "setPositionUpdateInterval") {
            report(p.setPositionUpdateInterval(tpctl::parseInteger(a[0])), step, outstanding);
        } else if (op == "sendCommand") {
            report(p.sendCommand(a[0]), step, outstanding);
        } else if (op == "setPlayerStyle") {
            report(p.setPlayerStyle(a[0]), step, outstanding);
        } else if (op == "getMediaInfo") {
            report(p.getMediaInfo(), step, outstanding);
        }
    }

    // Public so that runSteps can record failures and wait on it.
    Outstanding outstanding;

private:
    tideplay::DiscoveryController& controller_;
    std::shared_ptr<RemoteMediaPlayer> player_;
    std::shared_ptr<PrintingStatusListener> listener_;
};

// Runs install-service steps by name; unknown names do nothing.
class InstallRunner {
public:
    InstallRunner(tideplay::InstallDiscoveryController& controller, std::shared_ptr<RemoteInstallService> service)
        : controller_(controller), service_(std::move(service)) {}

    void run(const tpctl::Step& step) {
        const auto& op = step.operation;
        if (op == "close" || op == "resume") {
            runLifeCycleStep(controller_, step);
        } else if (op == "getInstalledPackageVersion") {
            report(service_->getInstalledPackageVersion(step.args[0]), step, outstanding);
        } else if (op == "installByProductId") {
            report(service_->installByProductId(step.args[0]), step, outstanding);
        }
    }

    Outstanding outstanding;

private:
    tideplay::InstallDiscoveryController& controller_;
    std::shared_ptr<RemoteInstallService> service_;
};

// Longer than any player or install operation's own time-outs.
constexpr auto kTaskGrace = 30s;

// Runs the steps at their times from now, then waits out the span and the
// tasks; the exit status.
template <typename StepRunner>
int runSteps(StepRunner& runner, const tpctl::Options& options, std::chrono::milliseconds span) {
    // Every step is timed from one start, so delays do not add up: a step at 500 ms still starts
    // at 500 after one at 200 that took 100 ms, and a step already overdue runs at once.
    const auto start = std::chrono::steady_clock::now();
    for (const auto& step : options.steps) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(step.atMs));
        // Any std::exception the step throws becomes a failed step line carrying the exception
        // text as "domain".
        try {
            runner.run(step);
        } catch (const std::exception& e) {
            output().emit(stepLine(step).add("ok", false).add("domain", e.what()));
            runner.outstanding.noteFailure();
        }
    }
    // Waits out the whole span even after the last step so that later status events are printed;
    // the span counts from the first step's start, which comes after the discovery wait.
    std::this_thread::sleep_until(start + span);
    // Then waits up to kTaskGrace more for pending tasks; tasks still running give exit status 1.
    if (!runner.outstanding.waitAll(kTaskGrace)) {
        output().emit(JsonLine().add("event", "error").add("message", "steps still running"));
        return 1;
    }
    return runner.outstanding.failed() ? 1 : 0;
}

// --seconds may be fractional: 2.5 gives 2500 ms, and duration_cast truncates, so 0.0015 gives 1
// ms.
std::chrono::milliseconds spanOf(const tpctl::Options& options) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(options.seconds));
}

// Waits up to the span for the install service of --uuid, then runs the steps on it; returns 2
// when it does not appear.
int installCommand(const tpctl::Options& options) {
    // Never destroyed: the stack holds the adaptors until the process ends.
    auto* controller = new tideplay::InstallDiscoveryController();
    auto discovery = std::make_shared<InstallDiscovery>(options.uuid);
    controller->searchInstallService(discovery, options.logLevel > 0);
    // The player search only reports: its listener wants no identifier, and its controller is
    // never deleted.
    if (options.players) {
        auto* players = new tideplay::DiscoveryController();
        players->searchDefaultPlayer(std::make_shared<Discovery>(std::string()), options.logLevel > 0);
    }
    Logger::instance().setLogLevel(options.logLevel);
    const auto span = spanOf(options);
    auto service = discovery->waitForWanted(span);
    if (!service) {
        output().emit(
            JsonLine().add("event", "error").add("message", "install service not found").add("uuid", options.uuid));
        return 2;
    }
    // Never deleted, because the continuations in report still refer to its outstanding.
    auto* runner = new InstallRunner(*controller, service);
    return runSteps(*runner, options, span);
}

int runCommand(const tpctl::Options& options) {
    if (options.command == "install") {
        return installCommand(options);
    }
    auto* controller = new tideplay::DiscoveryController();
    // Only run waits for a player; discover passes an empty identifier, so its listener just
    // reports.
    auto discovery = std::make_shared<Discovery>(options.command == "run" ? options.uuid : std::string());
    controller->searchDefaultPlayer(discovery, options.logLevel > 0);
    Logger::instance().setLogLevel(options.logLevel);
    const auto span = spanOf(options);

    if (options.command == "discover") {
        // Discover prints lines from the listener threads while this thread sleeps through the
        // span, and it always exits 0.
        std::this_thread::sleep_for(span);
        return 0;
    }
    auto player = discovery->waitForWanted(span);
    if (!player) {
        output().emit(JsonLine().add("event", "error").add("message", "player not found").add("uuid", options.uuid));
        return 2;
    }
    // Never deleted, for the same reason as the install runner.
    auto* runner = new Runner(*controller, player);
    return runSteps(*runner, options, span);
}

} // namespace

int main(int argc, char** argv) {
    tpctl::Options options;
    try {
        // argv + 1 skips the program name.
        options = tpctl::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const tpctl::UsageError& e) {
        std::cerr << "tpctl: " << e.what() << "\n" << tpctl::kUsage;
        return 64;
    }
    const int status = runCommand(options);
    // _Exit runs no atexit handlers and does not flush stdio, so stdout is flushed first.
    std::fflush(stdout);
    // The stack's threads still run; process-wide objects are never torn down.
    std::_Exit(status);
}
