#pragma once

#include <string>
#include <string_view>

namespace tideplay {

// Where the name of the current Wi-Fi network comes from. The system's
// source asks the first wireless interface with SIOCGIWESSID; tests install
// a fake because no test machine has a radio.
class WifiNameSource {
public:
    // Empty when there is no wireless interface or it is not associated.
    virtual std::string currentNetworkName() = 0;

protected:
    ~WifiNameSource() = default;
};

// Installs the source; nullptr restores the system's. The source must live
// as long as it is installed.
void setWifiNameSource(WifiNameSource* source);

// The current Wi-Fi network name (SSID), empty on wired links.
std::string getCurrentNetworkName();

} // namespace tideplay
