#pragma once

// The decisions over the system's interface list, kept apart from getifaddrs
// so that they can be checked against any list of interfaces.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tideplay {

// One entry of the interface address list: an interface appears once per
// address and once for its link layer, in the order the system gives them.
struct InterfaceEntry {
    std::string name;
    unsigned int flags = 0;  // IFF_* of the interface
    int family = 0;          // AF_INET, AF_INET6, AF_PACKET; AF_UNSPEC for an entry without address
    std::string address;     // numeric text, AF_INET and AF_INET6 only
    std::string linkAddress; // raw link-layer bytes, AF_PACKET only
};

using InterfaceList = std::vector<InterfaceEntry>;

// Flags 0 stands for up and running.
std::string pickActiveInterfaceName(const InterfaceList& entries, uint16_t requiredFlags);

// At most one name: the first non-loopback interface with an address of the family.
std::vector<std::string> pickInterfaceNames(const InterfaceList& entries, int family);

// The last usable address of the family over all interfaces, loopback
// included; link-local IPv6 is skipped.
std::string pickInterfaceAddress(const InterfaceList& entries, int family);

// The same rule, limited to one interface: routes must carry an address that
// belongs to the interface they are announced for, not whichever bridge or
// tunnel happens to come last.
std::string pickInterfaceAddress(const InterfaceList& entries, int family, std::string_view interfaceName);

// The link-layer bytes of the named interface, ending before the first zero byte.
std::string pickHardwareAddress(const InterfaceList& entries, std::string_view interfaceName);

std::string cutAtFirstZero(std::string_view bytes);

// The hardware address this device tells peers: the placeholder a phone
// reports, so the real MAC never leaves the machine.
std::string peerHardwareAddress();


// The interface of the IPv4 default route with the lowest metric, from the
// text of /proc/net/route; empty when there is none.
std::string defaultRouteInterface(std::string_view procNetRoute);

// The device's LAN address for URLs handed to the TV: the IPv4 of the
// preferred interface, else of the default route's interface, else of the
// first up, non-loopback, non-virtual interface; never 169.254.x.x;
// "0.0.0.0" when nothing fits.
std::string pickLanAddress(const InterfaceList& entries, std::string_view preferredInterface,
                           std::string_view defaultRouteInterface);

} // namespace tideplay
