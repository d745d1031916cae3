#pragma once

// The device's addresses, as the device report and the redirect guard ask
// for them (the LAN address the TV reaches is LanAddress's).
// Keeps no state: any thread may call.

#include "platform/linux/NetworkInterfaceRules.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orbelle::app {

class NetInfo {
public:
    using Addresses = std::map<std::string, std::string>;

    // Every up interface's address under "<interface>/ipv4" or
    // "<interface>/ipv6"; a later entry of the same key wins. Absent when
    // nothing qualifies. LanAddress reads the list.
    static std::optional<Addresses> addressesOf(const tideplay::InterfaceList& entries);
    // The numeric addresses of the host, in resolver order; empty when it
    // does not resolve.
    static std::vector<std::string> getnameinfo(const std::string& host);
};

} // namespace orbelle::app
