#pragma once

// A peer's direct-connection answer applied to a route.

#include "interfaces/core/core_types.h"

#include <string>

namespace tidelink::service {

// Applies a peer's "x-zove-app-conn-info" answer ("<scheme>://<host>:<port>
// #securePort|unsecurePort") to the route: the named port is set, the other
// becomes -1; addresses and the fields' set marks are left alone. Throws
// Exception "Failed to parse direct connection info: <info>" without a
// match.
void setRouteFromDirectConnectionInfo(Route& route, const std::string& info);

} // namespace tidelink::service
