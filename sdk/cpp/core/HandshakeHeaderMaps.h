#pragma once

// Handshake headers made from records, and records read back from a
// received head.

#include "interfaces/core/core_types.h"
#include "sdk/cpp/core/HandshakeHead.h"

#include <string>

namespace tidelink::service {

class TTidelinkTransport;

// "x-zove-svc-uuid" = sid, "x-zove-svc-name" = friendlyName,
// "x-zove-svc-version" = version.
HeaderMap headersForService(const Description& service);
// "x-zove-dev-uuid" = uuid, "x-zove-dev-name" = friendlyName,
// "x-zove-dev-type" = deviceType.
HeaderMap headersForDevice(const Device& device);

// The requested service as the received head names it: sid (required:
// std::out_of_range without it), friendlyName, version (0 when absent;
// refused as a bad version when not one, HandshakeHead::serviceVersion).
Description descriptionFromHeaders(const TTidelinkTransport& transport);

// "sid:<sid>,aa:y"
std::string makeVerifiedData(const std::string& sid);

} // namespace tidelink::service
