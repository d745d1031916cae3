#pragma once

#include "interfaces/core/core_types.h"
#include "sdk/cpp/core/Endpoint.h"

#include <string>

namespace tidelink::service {

// The address and port to reach a device's route at. IPv4 first unless the
// setting "prefer-ipv6" is "yes"; "0.0.0.0" and "::1" are never used as
// IPv6 addresses. Without an address, an endpoint uri of the form
// "uri:urn:inet-endpoint:ssid:..:mac:..:ipv4:a.b.c.d:unsec:n:sec:n" gives
// the address and port. Otherwise a warning and an inet endpoint with an
// empty address and port 0.
Endpoint to_endpoint(const Route& route, bool secure);

} // namespace tidelink::service
