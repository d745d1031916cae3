/*
 * Keeps three cached flags (metered network, power saver, and VPN on the default route), which
 * refresh reads together from the GIO network monitor, the GIO power-profile monitor and the route
 * table text at the configured path. The constructor subscribes to three GIO notifications, and
 * each one refreshes all flags and then calls the change handler if one is set. The destructor
 * disconnects all three handlers before dropping its monitor references, so no callback can reach
 * a destroyed object.
 */
#include "app/network/NetworkConditions.h"

#include "app/network/VpnInterfaceRule.h"
#include "platform/linux/NetworkInterfaceRules.h"
#include "app/base/AppLog.h"

#include <gio/gio.h>

#include <fstream>
#include <sstream>

namespace orbelle::app {

namespace {
constexpr char kLogTag[] = "app";

// Yields empty text when the file cannot be opened, because the stream buffer then supplies no
// characters.
std::string readText(const std::string& path) {
    std::ifstream input(path);
    std::ostringstream text;
    text << input.rdbuf();
    return text.str();
}
} // namespace

NetworkConditions::NetworkConditions(Sources sources) : sources_(std::move(sources)) {
    // Process singletons owned by GIO: referenced, never made.
    network_ = G_NETWORK_MONITOR(g_object_ref(g_network_monitor_get_default()));
    networkHandler_ = g_signal_connect(network_, "network-changed", G_CALLBACK(&NetworkConditions::networkChanged), this);
    // The swapped connect passes this as the callback's first argument. The unary plus turns the
    // capture-free lambda into the plain function pointer that G_CALLBACK needs.
    meteredHandler_ = g_signal_connect_swapped(network_, "notify::network-metered",
                                               G_CALLBACK(+[](NetworkConditions* self) {
                                                   self->refresh();
                                                   if (self->onChange_)
                                                       self->onChange_();
                                               }),
                                               this);
    // The dup call returns a reference the object already owns, and the unref in the destructor
    // balances it.
    power_ = g_power_profile_monitor_dup_default();
    powerHandler_ = g_signal_connect(power_, "notify::power-saver-enabled",
                                     G_CALLBACK(&NetworkConditions::powerSaverChanged), this);
    refresh();
}

NetworkConditions::~NetworkConditions() {
    g_signal_handler_disconnect(network_, networkHandler_);
    g_signal_handler_disconnect(network_, meteredHandler_);
    g_signal_handler_disconnect(power_, powerHandler_);
    g_object_unref(power_);
    g_object_unref(network_);
}

void NetworkConditions::refresh() {
    constrained_ = g_network_monitor_get_network_metered(network_) != FALSE;
    lowPower_ = g_power_profile_monitor_get_power_saver_enabled(power_) != FALSE;
    const std::string routeInterface = tideplay::defaultRouteInterface(readText(sources_.procNetRoute));
    // An empty route interface name gives false here.
    usingVpn_ = VpnInterfaceRule::isVpnInterface(sources_.sysfsNet, routeInterface);
    APPLOGI("network conditions constrained=%d lowPower=%d vpn=%d route=%s", constrained_, lowPower_, usingVpn_,
           routeInterface.c_str());
}

void NetworkConditions::networkChanged(GNetworkMonitor*, int, void* self) {
    auto* conditions = static_cast<NetworkConditions*>(self);
    conditions->refresh();
    if (conditions->onChange_)
        conditions->onChange_();
}

void NetworkConditions::powerSaverChanged(void*, void*, void* self) {
    auto* conditions = static_cast<NetworkConditions*>(self);
    conditions->refresh();
    if (conditions->onChange_)
        conditions->onChange_();
}

} // namespace orbelle::app
