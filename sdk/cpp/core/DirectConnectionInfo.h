#pragma once

// The transport factories and the helpers that go with them.

#include "core_types.h"
#include "sdk/cpp/core/RouteEndpoint.h"
#include "sdk/cpp/core/SocketNameTable.h"
#include "sdk/cpp/core/TCommTransportFactory.h"
#include "sdk/cpp/core/WLocalSocketFactory.h"
#include "sdk/cpp/core/WSocketFactory.h"
#include "sdk/cpp/core/WTransportFactoryIf.h"

#include <cstdint>
#include <string>

namespace tidelink::service {

// Applies a peer's "x-zove-app-conn-info" answer ("<scheme>://<host>:<port>
// #securePort|unsecurePort") to the route: the named port is set, the other
// becomes -1; addresses and the fields' set marks are left alone. Throws
// Exception "Failed to parse direct connection info: <info>" without a
// match.
void setRouteFromDirectConnectionInfo(Route& route, const std::string& info);

// `count` letters A to Z; empty for a count below 1.
std::string randomUppercaseText(int32_t count);

} // namespace tidelink::service
