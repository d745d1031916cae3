#pragma once

// The one status-callback service of this process: the record that names it
// to TVs, and its registration with the stack. Registered when the first
// player is made and at every resume, unregistered at every close.

#include "tideplay/core/TidePlay.h"

#include "interfaces/core/core_types.h"

#include <string>

namespace tideplay {

class StatusCallbackService {
public:
    static constexpr char kSdkVersion[] = "1.4.0";

    // The record before its first registration: this machine's uname
    // system name and machine, and the SDK version among its capabilities.
    static tidelink::service::DeviceCallback makeProcessRecord(const std::string& systemName,
                                                               const std::string& machine);

    // Registers a new handler for the record and hosts it; the record takes
    // the registrar's answer. Failures are logged, never thrown.
    static void registerCallback(TidePlay& tidePlay);
    // Stops the service and removes its registration, when the record exists.
    static void unregisterCallback(TidePlay& tidePlay);
    // registerCallback for the first player made in the process only.
    static void registerForFirstPlayer(TidePlay& tidePlay);
};

} // namespace tideplay
