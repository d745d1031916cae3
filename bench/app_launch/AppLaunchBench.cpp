// Launch time of orbelle against two anchors, measured the same way in the
// same run: exec → bus name owned and exec → window mapped. The bare gtkmm
// window loads no web engine; the bare web view loads orbelle's start page
// in a WebKitWebView, which is what the engine itself costs.
// The first launch on a fresh profile (orbelle's intro, first-run defaults
// and the copies of the lists) is the median of 3 fresh profiles' first
// starts, one start being too noisy a figure; later launches are the median
// of 10 starts each on the first of them. orbelle's launch steps are given for
// both.
//
// usage: app_launch_bench ORBELLE BARE_WINDOW BARE_WEB_VIEW [RUNS]
// Needs a display and a session bus: the app_launch target runs it under
// dbus-run-session and xvfb-run.

#include "app/base/ProductAddresses.h"
#include "app/shell/Homepage.h"
#include "bench/ProgramLaunch.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = orbellebench::LaunchClock;
using orbellebench::environmentFor;
using orbellebench::msSince;
using orbellebench::nameHasOwner;
// How long a launch has to own its bus name and map a window before it counts as failed.
constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr int kDefaultRuns = 10;
// How many fresh profiles each program starts in; the first-launch figure is the median of this
// many.
constexpr int kFreshProfiles = 3;

// label is printed, path is executed with arguments after it, and busName is polled to see when
// the program owns it.
struct Program {
    std::string label;
    std::string path;
    std::string busName;
    std::vector<std::string> arguments;
};

// -1 means not seen yet. steps maps each step number the program logged to its name and
// milliseconds.
struct Sample {
    double busMs = -1;
    double mapMs = -1;
    std::map<int, std::pair<std::string, double>> steps;
};

// Starts the program in profile, then polls the display and the program's stderr until the window
// is mapped and the bus name owned, or the limit passes. It then terminates the program, waits
// until it has exited and released the name, and parses the logged steps from its stderr. It gives
// nullopt if spawning fails or either event is missing.
std::optional<Sample> launchOnce(const Program& program, const std::string& profile, GDBusConnection* bus,
                                 Display* display) {
    // Close-on-exec keeps the pipe out of the child except for the copy dup2 makes on its stderr.
    int errPipe[2];
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    // The child's standard output is discarded; only stderr is read.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env = environmentFor(profile);
    std::vector<char*> envp;
    for (std::string& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // posix_spawn takes char* arrays, so the path and arguments are copied into strings whose
    // buffers stay alive until the spawn.
    std::string path = program.path;
    std::vector<std::string> arguments = program.arguments;
    std::vector<char*> argv{path.data()};
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    // Events queued before this start are discarded, so a window of an earlier launch is not taken
    // for this one's.
    while (XPending(display)) {  // forget earlier windows' events
        XEvent stale;
        XNextEvent(display, &stale);
    }
    Clock::time_point start = Clock::now();
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end, so the read loop after kill sees end of file once the
    // child's side is closed.
    close(errPipe[1]);
    if (spawned != 0) {
        close(errPipe[0]);
        return std::nullopt;
    }

    Sample sample;
    std::string errText;
    char buffer[4096];
    // Polling with a 1 ms timeout wakes for X events or stderr output, and otherwise rechecks the
    // bus name about once a millisecond.
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    while ((sample.busMs < 0 || sample.mapMs < 0) && Clock::now() - start < kStartLimit) {
        poll(fds, 2, 1);
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            // The first map of a window that is not override-redirect counts. MapNotify arrives
            // because main selects SubstructureNotify on the root window.
            if (event.type == MapNotify && !event.xmap.override_redirect && sample.mapMs < 0) {
                sample.mapMs = msSince(start);
            }
        }
        // stderr is read while the program runs as well as after it is stopped.
        if (fds[1].revents & POLLIN) {
            ssize_t got = read(errPipe[0], buffer, sizeof buffer);
            if (got > 0) {
                errText.append(buffer, static_cast<size_t>(got));
            }
        }
        if (sample.busMs < 0 && nameHasOwner(bus, program.busName)) {
            sample.busMs = msSince(start);
        }
    }
    // Sent whether both events were seen or the limit passed.
    kill(pid, SIGTERM);
    // The program's shutdown path runs; drain its log meanwhile.
    ssize_t got;
    // Blocking reads until end of file collect the rest of the log, including what the program
    // writes while it shuts down.
    while ((got = read(errPipe[0], buffer, sizeof buffer)) > 0) {
        errText.append(buffer, static_cast<size_t>(got));
    }
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // The next launch starts only once this one's bus name is free, so nameHasOwner cannot see the
    // old owner.
    while (nameHasOwner(bus, program.busName)) {
        usleep(1000);
    }
    if (sample.busMs < 0 || sample.mapMs < 0) {
        std::fprintf(stderr, "%s: no bus name or no window within %lld s\n%s", program.label.c_str(),
                     static_cast<long long>(kStartLimit.count()), errText.c_str());
        return std::nullopt;
    }
    // Lines like "launch step 3 name 12.5" fill steps; a number logged twice keeps its last value.
    static const std::regex step(R"(launch step (\d+) (\S+) ([0-9.]+))");
    for (auto it = std::sregex_iterator(errText.begin(), errText.end(), step); it != std::sregex_iterator(); ++it) {
        sample.steps[std::stoi((*it)[1])] = {(*it)[2], std::stod((*it)[3])};
    }
    return sample;
}

// Median of a copy; empty gives 0, odd takes the middle, even averages the two middles: {4,1,3,2}
// sorts to 1,2,3,4 and gives (2+3)/2 = 2.5.
double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Each figure and step of the samples, their median.
Sample medianOf(const std::vector<Sample>& samples) {
    // A step's median is over only the samples that logged it, and its name comes from the last of
    // them.
    Sample result;
    std::vector<double> busTimes, mapTimes;
    std::map<int, std::vector<double>> stepTimes;
    for (const Sample& sample : samples) {
        busTimes.push_back(sample.busMs);
        mapTimes.push_back(sample.mapMs);
        for (const auto& [number, step] : sample.steps) {
            stepTimes[number].push_back(step.second);
            result.steps[number].first = step.first;
        }
    }
    result.busMs = median(busTimes);
    result.mapMs = median(mapTimes);
    for (auto& [number, times] : stepTimes) {
        result.steps[number].second = median(times);
    }
    return result;
}

struct Figures {
    Sample later;
    Sample first;  // fresh profiles' launches
};

// The programs take turns, each start of one followed by the same start of
// the next, so that a machine getting busier or quieter weighs on all alike.
std::optional<std::vector<Figures>> measure(const std::vector<Program>& programs, int runs, GDBusConnection* bus,
                                            Display* display) {
    // Profiles go under TMPDIR, or /tmp when it is unset or empty; mkdtemp replaces the XXXXXX.
    const char* base = getenv("TMPDIR");
    const std::string pattern = std::string(base && *base ? base : "/tmp") + "/orbelle-launch-XXXXXX";
    std::vector<std::vector<Sample>> firsts(programs.size());
    std::vector<std::vector<Sample>> samples(programs.size());
    std::vector<std::string> kept;  // the first fresh profile of each
    auto removeKept = [&kept] {
        for (const std::string& profile : kept)
            std::filesystem::remove_all(profile);
    };
    // Each round gives every program a new profile and records its first start. The first round's
    // profiles are kept for the later runs; the others are removed at once.
    for (int fresh = 0; fresh < kFreshProfiles; ++fresh) {
        for (size_t index = 0; index < programs.size(); ++index) {
            // mkdtemp rewrites its argument in place, so it needs a writable, NUL-terminated copy
            // of the pattern.
            std::vector<char> name(pattern.begin(), pattern.end());
            name.push_back('\0');
            if (!mkdtemp(name.data())) {
                removeKept();
                return std::nullopt;
            }
            const std::string profile(name.data());
            auto first = launchOnce(programs[index], profile, bus, display);
            // The profile is recorded before the launch result is checked, so removeKept also
            // deletes the profile of a failed launch.
            if (fresh == 0)
                kept.push_back(profile);
            else
                std::filesystem::remove_all(profile);
            if (!first) {
                removeKept();
                return std::nullopt;
            }
            firsts[index].push_back(*first);
        }
    }
    for (int run = 0; run < runs; ++run) {
        for (size_t index = 0; index < programs.size(); ++index) {
            // kept[index] is this program's profile, since round 0 pushed one per program in
            // programs' order.
            auto sample = launchOnce(programs[index], kept[index], bus, display);
            if (!sample) {
                removeKept();
                return std::nullopt;
            }
            samples[index].push_back(*sample);
        }
    }
    removeKept();
    std::vector<Figures> figures;
    // The order is later, then first, as Figures declares them.
    for (size_t index = 0; index < programs.size(); ++index)
        figures.push_back(Figures{medianOf(samples[index]), medianOf(firsts[index])});
    return figures;
}

// The start page orbelle loads on a fresh profile, by its own rule: the
// launch environment's locale (C.UTF-8) has no country, and no companion
// application is installed.
std::string startPage() {
    // Only the version is set on the query.
    orbelle::app::Homepage::Query query;
    query.version = ORBELLE_VERSION;
    return orbelle::app::Homepage::address(orbelle::app::product::siteBase(), 0, query);
}

// Prints one comparison: both programs' bus and map times and the measured over the anchor, e.g.
// 300 ms against 200 ms gives 1.50x.
void printTable(const char* heading, const char* ratioLabel, const Program& anchor, double anchorBus,
                double anchorMap, const Program& measured, double bus, double map) {
    std::printf("%s  bus name owned   window mapped\n", heading);
    std::printf("%-28s %15.1f %15.1f\n", anchor.label.c_str(), anchorBus, anchorMap);
    std::printf("%-28s %15.1f %15.1f\n", measured.label.c_str(), bus, map);
    std::printf("%-28s %14.2fx %14.2fx\n", ratioLabel, bus / anchorBus,
                map / anchorMap);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s ORBELLE BARE_WINDOW BARE_WEB_VIEW [RUNS]\n", argv[0]);
        return 64;
    }
    // RUNS is read with atoi, so text that is not a number gives 0.
    int runs = argc > 4 ? std::atoi(argv[4]) : kDefaultRuns;
    Display* display = XOpenDisplay(nullptr);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!display || !bus) {
        std::fprintf(stderr, "needs a display and a session bus (run the app_launch target)\n");
        return 1;
    }
    // Without SubstructureNotify on the root window no MapNotify of a top-level window would
    // arrive, and every launch would run to the limit.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XFlush(display);

    // The three are measured in this order, and figures is read back below by index 0, 1 and 2.
    Program bare{"bare gtkmm window", argv[2], "org.orbelle.BareWindow", {}};
    // Only the bare web view is given an argument: the start page it loads.
    Program webView{"bare web view", argv[3], "org.orbelle.BareWebView", {startPage()}};
    Program orbelle{"orbelle", argv[1], "org.orbelle.Orbelle", {}};
    const auto figures = measure({bare, webView, orbelle}, runs, bus, display);
    if (!figures) {
        return 1;
    }
    // Indices follow the order passed to measure: 0 bare window, 1 bare web view, 2 orbelle.
    const Figures* anchor = &(*figures)[0];
    const Figures* engine = &(*figures)[1];
    const Figures* measured = &(*figures)[2];
    char heading[64];
    std::snprintf(heading, sizeof heading, "median of %d starts (ms)    ", runs);
    printTable(heading, "ratio orbelle / bare", bare, anchor->later.busMs, anchor->later.mapMs, orbelle, measured->later.busMs, measured->later.mapMs);
    printTable("first launch, fresh profiles (ms)", "ratio orbelle / bare", bare, anchor->first.busMs, anchor->first.mapMs, orbelle,
               measured->first.busMs, measured->first.mapMs);
    printTable(heading, "ratio orbelle / web view", webView, engine->later.busMs, engine->later.mapMs, orbelle, measured->later.busMs, measured->later.mapMs);
    printTable("first launch, fresh profiles (ms)", "ratio orbelle / web view", webView, engine->first.busMs, engine->first.mapMs, orbelle,
               measured->first.busMs, measured->first.mapMs);
    // These two lines compare the window-mapped times only.
    std::printf("later launch against bare web view: ratio %.2f\n", measured->later.mapMs / engine->later.mapMs);
    std::printf("first launch against bare web view: ratio %.2f\n", measured->first.mapMs / engine->first.mapMs);
    std::printf("orbelle launch steps (ms)        first   later (median)\n");
    // Step names are gathered from both the first and later samples, so a step seen in just one
    // set is still listed.
    std::map<int, std::string> names;
    for (const auto& [number, step] : measured->first.steps) {
        names[number] = step.first;
    }
    for (const auto& [number, step] : measured->later.steps) {
        names[number] = step.first;
    }
    for (const auto& [number, name] : names) {
        auto first = measured->first.steps.find(number);
        auto later = measured->later.steps.find(number);
        // A step missing from one set prints -1.0 in that column.
        std::printf("  %2d %-24s %8.2f %8.2f\n", number, name.c_str(),
                    first != measured->first.steps.end() ? first->second.second : -1.0,
                    later != measured->later.steps.end() ? later->second.second : -1.0);
    }
    return 0;
}
