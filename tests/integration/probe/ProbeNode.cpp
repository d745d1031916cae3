// Runs one local-network probe against whatever system bus
// DBUS_SYSTEM_BUS_ADDRESS names, on a real GLib main loop, and prints the
// probe's lines and what it posted, in order, on standard output. Leaves 0
// once the probe is done (and a short while has passed for a late post),
// 2 when it never ends. With ORBELLE_PROBE_TIMING set it also prints
// "elapsed <notification> <ms>" after each post (the benchmark's figure).

#include "app/network/CheckNetworkPolicy.h"
#include "app/base/GlibMainQueue.h"
#include "app/base/NotificationCenter.h"

#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main() {
    orbelle::app::GlibMainQueue queue;
    orbelle::app::NotificationCenter center;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    int status = 2;
    auto print = [](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    };
    orbelle::app::CheckNetworkPolicy::Parts parts;
    parts.mainQueue = &queue;
    parts.notifications = &center;
    parts.console = [&](const std::string& line) {
        print(line);
        if (line == "[CheckNetworkPolicy] done") {
            status = 0;
            // Anything the probe would still post shows up within this time.
            queue.postAfter(std::chrono::milliseconds(1500), [loop] { g_main_loop_quit(loop); });
        }
    };
    const bool timing = std::getenv("ORBELLE_PROBE_TIMING") != nullptr;
    std::chrono::steady_clock::time_point started;
    auto posted = [&](const std::string& name) {
        print("posted " + name);
        if (timing) {
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            print("elapsed " + name + " " + std::to_string(ms));
        }
    };
    auto ok = center.subscribe("networkPolicyOK", [&](const std::any&) { posted("networkPolicyOK"); });
    auto denied = center.subscribe("networkPolicyDenied", [&](const std::any&) { posted("networkPolicyDenied"); });
    orbelle::app::CheckNetworkPolicy policy(parts);
    started = std::chrono::steady_clock::now();
    policy.checkWithFirstRun(false);
    const unsigned watchdog = g_timeout_add_seconds(
        20,
        [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    if (status == 0) {
        g_source_remove(watchdog);
    }
    g_main_loop_unref(loop);
    return status;
}
