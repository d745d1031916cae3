#pragma once

// The device's network interfaces as the stack sees them. Each call walks the
// system's interface list afresh and keeps nothing, so any thread may call.

#include "platform/linux/NetworkInterfaceRules.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tideplay {

// The interface list in the system's order. Throws SyscallException when
// getifaddrs fails.
InterfaceList readInterfaceList();

// The first non-loopback interface with an IPv4 or IPv6 address whose flags
// hold all of the given flags (0: up and running). Empty when there is none.
std::string getActiveInterfaceName(uint16_t flags);

std::vector<std::string> getInterfaceNames(uint32_t family);

// Empty when there is none or the list cannot be read.
std::string getInterfaceAddress(uint32_t family);
std::string getInterfaceAddress(uint32_t family, const std::string& interfaceName);

// The link-layer bytes themselves (not hex), cut before the first zero byte.
// Throws Exception "Internal error: empty netdev name" for an empty name.
std::string getHardwareAddress(const std::string& interfaceName);

// Throws SyscallException when the system call fails.
std::string getHostName();

// The IPv4 address under which the TV reaches this machine; the interface
// named by ORBELLE_LAN_INTERFACE wins over the default route's.
std::string getIPAddress();

} // namespace tideplay
