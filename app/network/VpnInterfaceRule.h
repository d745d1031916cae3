#pragma once

// Whether the default route leaves through a VPN: GIO has no notion of one,
// so the interface's link type (sysfs "type") and the tun driver's
// "tun_flags" decide.

#include <optional>
#include <string>

namespace orbelle::app {

class VpnInterfaceRule {
public:
    // ARPHRD_NONE, PPP, TUNNEL, TUNNEL6, SIT, IPGRE and the IPv6-in-GRE link.
    static bool isVpnLinkType(int linkType);
    // linkType: the number in sysfs "type", absent when unreadable.
    static bool isVpn(std::optional<int> linkType, bool hasTunFlags);
    // Reads <sysfsNet>/<interface>/type and tun_flags; false for an empty name.
    static bool isVpnInterface(const std::string& sysfsNet, const std::string& interfaceName);
};

} // namespace orbelle::app
