// Prints what NetworkConditions reads in this process:
//   constrained=<0|1> lowPower=<0|1> vpn=<0|1>
// Usage: network_conditions_probe <constrained> <lowPower> <vpn>
// GIO's monitors fill in as the bus answers, so the probe runs the main
// loop until the values are the expected ones or 10 s have passed, then
// prints what it has.

#include "app/network/NetworkConditions.h"

#include <glib.h>

#include <cstdio>
#include <cstring>

namespace {
struct Probe {
    orbelle::app::NetworkConditions* conditions;
    bool expected[3];
    GMainLoop* loop;
    int ticks = 0;
};

bool matches(const Probe& probe) {
    return probe.conditions->isConstrained() == probe.expected[0] &&
           probe.conditions->isLowPowerMode() == probe.expected[1] && probe.conditions->isUsingVPN() == probe.expected[2];
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    orbelle::app::NetworkConditions conditions;
    Probe probe{&conditions,
                {std::strcmp(argv[1], "1") == 0, std::strcmp(argv[2], "1") == 0, std::strcmp(argv[3], "1") == 0},
                g_main_loop_new(nullptr, FALSE)};
    g_timeout_add(50, [](gpointer data) -> gboolean {
        auto* p = static_cast<Probe*>(data);
        p->conditions->refresh();
        if (matches(*p) || ++p->ticks >= 200) {
            g_main_loop_quit(p->loop);
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }, &probe);
    g_main_loop_run(probe.loop);
    std::printf("constrained=%d lowPower=%d vpn=%d\n", conditions.isConstrained(), conditions.isLowPowerMode(),
                conditions.isUsingVPN());
    g_main_loop_unref(probe.loop);
    return 0;
}
