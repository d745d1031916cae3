#pragma once

#include "platform/linux/NetworkState.h"
#include "platform/linux/ReachabilityFlags.h"

#include <thrift/concurrency/Thread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace tideplay {

class RtnetlinkSocket;

// Watches whether the local network can be reached. One long-lived monitor
// runs on its own "reachability" thread, asleep in poll(2) on an rtnetlink
// socket until a link or an address changes; listeners hear of a change only
// when the computed status changes, or when the Wi-Fi network is switched
// under an unchanged status. Short-lived monitors only read the status.
//
// Listeners, the last network name and the last status are process-wide
// and guarded by one lock.
class Reachability : public apache::thrift::concurrency::Runnable {
public:
    using NetworkStatus = tideplay::NetworkStatus;
    using enum tideplay::NetworkStatus;

    // A monitor of the IPv4 network, or of the IPv6 network when the setting
    // "prefer-ipv6" is exactly "yes" and this device has an IPv6 address other
    // than "::1". None when no rtnetlink socket can be had.
    static std::shared_ptr<Reachability> create();

    ~Reachability() override;
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    NetworkStatus currentReachabilityStatus();

    // The thread body: records the current state, then sleeps until changes
    // arrive and reports them, until stopMonitoring().
    void run() override;

    bool startMonitoring();
    // Ends the loop of this monitor. Kept when asked before the loop has
    // started, so the loop then ends at once. Any thread may call it.
    void stopMonitoring();

    // True while this monitor's loop runs: changes after this are reported.
    bool isMonitoring() const { return monitoring_.load(); }

    int addressFamily() const { return family_; }

    static void addListener(ReachabilityListener* listener);
    static std::string networkStatusName(int32_t status) { return tideplay::networkStatusName(status); }
    static void setCurrentNetworkName(const std::string& name);
    static void setCurrentNetworkStatus(NetworkStatus status);
    static NetworkStatus getCurrentNetworkStatus();
    static std::string getStoredNetworkName();

    // The reachability path: a changed flag word.
    static void ReachabilityCallback(uint32_t flags);
    // The network-change notice: reads the status afresh and reports a
    // Wi-Fi network switch or a switch to the mobile network.
    static void OnNetworkChangeNotifyCallback();
    static void onWifiSwitch();
    static void onWanSwitch();

private:
    explicit Reachability(int family);
    static std::shared_ptr<Reachability> makeFor(int family);

    bool readFlags(uint32_t& flags);
    void runLoop();
    void handleNetworkEvents(bool stateChanged);
    // The notice steps with a known status; without reportSwitches they
    // only record the status and the network name.
    static void handleNetworkChangeNotice(NetworkStatus status, bool reportSwitches);

    const int family_;
    std::unique_ptr<RtnetlinkSocket> socket_;
    int wakeFd_ = -1;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> monitoring_{false};
    // Touched only by the thread that runs the monitor.
    NetworkState state_;
    uint32_t lastFlags_ = 0;
};

} // namespace tideplay
