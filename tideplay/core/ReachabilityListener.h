#pragma once

#include <cstdint>
#include <string>

namespace tideplay {

// What the stack can reach: the local network (Wi-Fi, or any wired link of a
// desktop), only the mobile network, or nothing.
enum NetworkStatus : int32_t { NotReachable = 0, WifiReachable = 1, WanReachable = 2 };

// "NotReachable", "WifiReachable", "WanReachable"; empty for any other value.
std::string networkStatusName(int32_t status);

// Told of network changes on the monitor's thread, with the monitor's lock
// held: return quickly and never call back into the monitor from here.
// The monitor never owns or deletes a listener.
class ReachabilityListener {
public:
    virtual void onNetworkChanged(NetworkStatus status) = 0;

protected:
    ~ReachabilityListener() = default;
};

} // namespace tideplay
