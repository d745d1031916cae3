#pragma once

// The one information line every connection of the stack logs.

#include "interfaces/core/core_types.h"

#include <cstdint>
#include <string>

namespace tidelink::service {

class TTidelinkTransport;

// Event codes of logConnectionId.
enum ConnectionEvent : int32_t { CONNECTION_INCOMING = 0, CONNECTION_OUTGOING = 1, CONNECTION_TRANSFERRING = 2,
                                 CONNECTION_FAILED = 3 };

// One information line with the caller's module tag:
// "<event> <channel>:<secured|unsecured> connection:<id> from device:<from>
// for service:<sid> to device:<to> <extra>".
void logConnectionId(const char* tag, const TTidelinkTransport* transport, int32_t event, const Description& service,
                     const std::string& fromDevice, const std::string& toDevice, const std::string& extra);
// The text of that line after the prefix.
std::string connectionLogText(const TTidelinkTransport* transport, int32_t event, const Description& service,
                              const std::string& fromDevice, const std::string& toDevice, const std::string& extra);

} // namespace tidelink::service
