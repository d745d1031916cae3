#pragma once

// Low Data, Low Power and VPN as the screens ask for them: the GIO network
// monitor's metered flag, the GIO power-profile monitor's power-saver flag,
// and the VPN rule on the default route's interface. Made on the main
// thread; each value is false until read, and read again whenever GIO says
// the network or the power profile changed. Main thread only.

#include <functional>
#include <string>

struct _GNetworkMonitor;
struct _GPowerProfileMonitor;

namespace orbelle::app {

struct NetworkConditionSources {
    // The text of /proc/net/route.
    std::string procNetRoute = "/proc/net/route";
    std::string sysfsNet = "/sys/class/net";
};

class NetworkConditions {
public:
    using Sources = NetworkConditionSources;

    explicit NetworkConditions(Sources sources = {});
    ~NetworkConditions();
    NetworkConditions(const NetworkConditions&) = delete;
    NetworkConditions& operator=(const NetworkConditions&) = delete;

    bool isConstrained() const { return constrained_; }
    bool isLowPowerMode() const { return lowPower_; }
    bool isUsingVPN() const { return usingVpn_; }

    // Reads all three now.
    void refresh();
    // Called on the main thread after each refresh caused by GIO.
    void setChangeHandler(std::function<void()> handler) { onChange_ = std::move(handler); }

private:
    static void networkChanged(_GNetworkMonitor* monitor, int available, void* self);
    static void powerSaverChanged(void* monitor, void* spec, void* self);

    Sources sources_;
    _GNetworkMonitor* network_ = nullptr;
    _GPowerProfileMonitor* power_ = nullptr;
    unsigned long networkHandler_ = 0;
    unsigned long meteredHandler_ = 0;
    unsigned long powerHandler_ = 0;
    bool constrained_ = false;
    bool lowPower_ = false;
    bool usingVpn_ = false;
    std::function<void()> onChange_;
};

} // namespace orbelle::app
