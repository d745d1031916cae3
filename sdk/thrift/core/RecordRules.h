#pragma once

// Route makers and the questions the stack asks of a Description.

#include "interfaces/core/core_types.h"

#include <cstdint>
#include <string>

namespace tidelink::service {

// Empty address texts are left unset; both ports are always set.
tidelink::service::Route makeInetRoute(const std::string& ipv4, const std::string& ipv6, int32_t unsecurePort,
                                       int32_t securePort);
// Only the hardware address, set even when empty.
tidelink::service::Route makeHardwareRoute(const std::string& hardwareAddr);

bool requiresExternalEncryption(const tidelink::service::Description& description);
bool requiresAuthenticatedExternalEncryption(const tidelink::service::Description& description);
// GUEST, FAMILY or ACCOUNT access needs an authenticated peer.
bool isPrivateAccessLevel(const tidelink::service::Description& description);
// HIGH_BANDWIDTH services accept direct application connections.
bool allowsDirectConnection(const tidelink::service::Description& description);
// The authentication level a peer needs for these access bits; the lowest
// private bit wins (GUEST before FAMILY before ACCOUNT).
int32_t authLevelForAccessLevel(int32_t accessLevel);

} // namespace tidelink::service
