#pragma once

// Listening sockets: how they are made, the wildcard address they bind and
// free-port probes.

#include <string>

namespace tidelink::service {

// A TCP stream socket of the family with SO_REUSEPORT set; negative on
// failure.
int createSocket(int family);

// The address listeners bind: "::" takes both families on one socket;
// without IPv6 in the kernel, "0.0.0.0" is all there is.
std::string listenerWildcardAddress();

// A port that was free on the wildcard address a moment ago; 0 when none.
// IPv6 first, then IPv4.
int getAvailablePort();
int getAvailablePortIPv6();
int getAvailablePortIPv4();
// Whether the port can be bound on the wildcard address of either family,
// IPv6 first.
bool isPortAvailable(int port);
bool isPortAvailableIPv6(int port);
bool isPortAvailableIPv4(int port);

} // namespace tidelink::service
