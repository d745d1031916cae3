#pragma once

#include <cstdint>

namespace tidelink::service {

// The current ports of the external servers through which other devices
// reach this one. They start as 16000 and 16016; the core replaces them at
// initialisation and when the servers are recreated. The transport
// factories, discovery and the local routes read them at each use.
int32_t externalPlainPort();
int32_t externalSecurePort();
void setExternalPlainPort(int32_t port);
void setExternalSecurePort(int32_t port);

} // namespace tidelink::service
