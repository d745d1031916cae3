#pragma once

// What the launch and forwarding benchmarks share: a private profile's
// environment for a started program, and whether a program holds its
// name on the session bus.

#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace orbellebench {

using LaunchClock = std::chrono::steady_clock;

inline double msSince(LaunchClock::time_point start) {
    return std::chrono::duration<double, std::milli>(LaunchClock::now() - start).count();
}

inline bool nameHasOwner(GDBusConnection* bus, const std::string& name) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name.c_str()),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned;
}

// This environment with the profile's folders in place of the user's, and
// the fixed rendering settings of every launch benchmark.
inline std::vector<std::string> environmentFor(const std::string& profile) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        std::string text(*entry);
        if (text.rfind("XDG_CONFIG_HOME=", 0) && text.rfind("XDG_DATA_HOME=", 0) && text.rfind("XDG_CACHE_HOME=", 0) &&
            text.rfind("XDG_STATE_HOME=", 0) && text.rfind("HOME=", 0)) {
            env.push_back(text);
        }
    }
    for (auto [variable, folder] : {std::pair{"HOME", "home"}, {"XDG_CONFIG_HOME", "config"},
                                    {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"},
                                    {"XDG_STATE_HOME", "state"}}) {
        std::filesystem::create_directories(profile + "/" + folder);
        env.push_back(std::string(variable) + "=" + profile + "/" + folder);
    }
    for (const char* fixed : {"GSK_RENDERER=cairo", "GDK_BACKEND=x11", "GTK_A11Y=none", "LC_ALL=C.UTF-8"}) {
        env.emplace_back(fixed);
    }
    return env;
}

} // namespace orbellebench
