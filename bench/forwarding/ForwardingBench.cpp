// A second start with a URL, handed to the running instance, against a bare
// GIO application forwarding the same argument, measured the same way in
// the same run: the median of exec → exit of 10 second starts, with the
// primary instance up (bus name owned; orbelle's window mapped).
//
// usage: forwarding_bench ORBELLE BARE_FORWARDER [RUNS]
// Needs a display and a session bus: the forwarding target runs it under
// dbus-run-session and xvfb-run.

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
#include <optional>
#include <string>
#include <vector>

// Each start's environment comes from environmentFor with the profile folder. Both the primary and
// every second start of one measurement get the same folder, so they run with the same
// environment.
extern char** environ;

namespace {

using Clock = orbellebench::LaunchClock;
using orbellebench::environmentFor;
using orbellebench::msSince;
using orbellebench::nameHasOwner;
// This caps how long awaitPrimary waits for the bus name and the window. Past it, awaitPrimary
// returns false and measure reports that the primary did not come up.
constexpr auto kStartLimit = std::chrono::seconds(30);
// This is used when RUNS is absent. measure makes one more second start than this and drops the
// first.
constexpr int kDefaultRuns = 10;
// kUrl is the only argument given to each second start.
constexpr char kUrl[] = "about:blank";

// label names the program in messages and in the table. busName is polled to learn when the
// primary is up, and again after SIGTERM until it is gone. mapsWindow makes awaitPrimary also wait
// for a mapped window.
struct Program {
    std::string label;
    std::string path;
    std::string busName;
    bool mapsWindow = false;
};

pid_t spawn(const std::string& path, const std::vector<std::string>& arguments, const std::string& profile) {
    std::vector<std::string> env = environmentFor(profile);
    std::vector<char*> envp;
    for (std::string& entry : env) {
        // These pointers point into env and args, which are locals that stay alive until
        // posix_spawn has returned.
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args{path};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout and stderr go to /dev/null, so its output does not mix with the printed
    // table.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn does no PATH search, so path must name the executable file. A non-zero result
    // (an error number) becomes -1.
    int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// Waits for the primary instance: its bus name, and its window if it maps one.
bool awaitPrimary(const Program& program, GDBusConnection* bus, Display* display) {
    Clock::time_point start = Clock::now();
    // A program that maps no window starts as mapped, so the loop waits only for the bus name.
    bool mapped = !program.mapsWindow;
    bool owned = false;
    // The X connection's fd is polled with a 5 ms timeout. The loop wakes on X events and
    // otherwise rechecks the bus name about every 5 ms.
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    while ((!mapped || !owned) && Clock::now() - start < kStartLimit) {
        poll(&fd, 1, 5);
        // All queued events are drained. The root-window selection made in main delivers MapNotify
        // for top-level windows, and override-redirect windows are not counted.
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            mapped = mapped || (event.type == MapNotify && !event.xmap.override_redirect);
        }
        // Once the name is seen owned, nameHasOwner is not called again.
        owned = owned || nameHasOwner(bus, program.busName);
    }
    return mapped && owned;
}

// values is taken by copy, so sorting leaves the caller's vector alone. An even count averages the
// middle two: {1,2,3,4} gives (2+3)/2 = 2.5. measure calls it only with a non-empty vector.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The median ms from exec to exit of a start that forwards kUrl.
std::optional<double> measure(const Program& program, int runs, GDBusConnection* bus, Display* display) {
    // The profile folder goes under TMPDIR when it is set and non-empty, otherwise under /tmp.
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/orbelle-forward-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
        return std::nullopt;
    }
    std::string profile(name.data());
    std::optional<double> result;
    pid_t primary = spawn(program.path, {}, profile);
    if (primary > 0 && awaitPrimary(program, bus, display)) {
        std::vector<double> times;
        // This makes runs + 1 starts, and run 0 is not kept. With runs = 10 there are 11 starts
        // and 10 times.
        for (int run = 0; run <= runs; ++run) {
            // The clock starts before the spawn, so each time covers exec, the forwarding and the
            // exit seen by waitpid.
            Clock::time_point start = Clock::now();
            pid_t second = spawn(program.path, {kUrl}, profile);
            int status = 0;
            // A spawn failure, a signal or a non-zero exit on any start clears all times, so
            // measure returns nullopt.
            if (second < 0 || waitpid(second, &status, 0) != second || !WIFEXITED(status) ||
                WEXITSTATUS(status) != 0) {
                std::fprintf(stderr, "%s: the second start failed\n", program.label.c_str());
                times.clear();
                break;
            }
            if (run > 0) {  // the first warms the caches
                times.push_back(msSince(start));
            }
        }
        if (!times.empty()) {
            result = median(times);
        }
    } else {
        std::fprintf(stderr, "%s: the primary instance did not come up\n", program.label.c_str());
    }
    // This teardown runs even when the primary never came up. After SIGTERM it polls every 1 ms
    // until the bus name has no owner, then removes the profile.
    if (primary > 0) {
        kill(primary, SIGTERM);
        waitpid(primary, nullptr, 0);
        while (nameHasOwner(bus, program.busName)) {
            usleep(1000);
        }
    }
    std::filesystem::remove_all(profile);
    return result;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ORBELLE BARE_FORWARDER [RUNS]\n", argv[0]);
        return 64;
    }
    // An unparsable or non-positive RUNS becomes 1, because atoi returns 0 and std::max raises it.
    int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : kDefaultRuns;
    Display* display = XOpenDisplay(nullptr);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!display || !bus) {
        std::fprintf(stderr, "needs a display and a session bus (run the forwarding target)\n");
        return 1;
    }
    // Selecting SubstructureNotify on the root window reports the mapping of top-level windows by
    // any client. It is set and flushed before any spawn, so no map can be missed.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XFlush(display);

    Program bare{"bare Gio::Application", argv[2], "org.orbelle.BareForwarder", false};
    Program orbelle{"orbelle", argv[1], "org.orbelle.Orbelle", true};
    // The bare program is measured first, then orbelle. Each gets its own profile folder and
    // primary instance.
    auto anchor = measure(bare, runs, bus, display);
    auto measured = measure(orbelle, runs, bus, display);
    // If either measurement fails, the program prints no table and exits with 1.
    if (!anchor || !measured) {
        return 1;
    }
    std::printf("second start with %s, median of %d (ms)   exec to exit\n", kUrl, runs);
    std::printf("%-40s %12.1f\n", bare.label.c_str(), *anchor);
    std::printf("%-40s %12.1f\n", orbelle.label.c_str(), *measured);
    // The ratio divides orbelle's median by the bare median: 30 ms against 20 ms gives 1.50.
    std::printf("orbelle against bare Gio::Application: ratio %.2f (goal <= 1.5)\n", *measured / *anchor);
    return 0;
}
