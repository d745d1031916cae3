#pragma once

// What the adaptors of every remote service share: the life cycle a
// controller drives, and, process-wide, the bound on a close's wait for
// operations in flight and the settings with which a client starts the
// shared stack.

#include "tideplay/client/OperationsInFlight.h"
#include "tideplay/core/TidePlay.h"

#include <chrono>

namespace tideplay {

class RemoteServiceAdaptorBase {
public:
    virtual ~RemoteServiceAdaptorBase() = default;

    // Close: refuses new operations of the adaptor's service, waits for
    // those in flight (bounded by the limits) and asks the stack to suspend.
    virtual void teardown() = 0;
    // Resumes the stack when a close is outstanding; otherwise nothing.
    virtual void resume() = 0;

    struct Limits {
        // How long a close waits for operations in flight: at most this
        // many waits of this length.
        int closeWaits = 6;
        std::chrono::milliseconds closeWait{500};
    };
    // Process-wide, like the adaptors; closes that start after the call use
    // them, on every side.
    static void setLimits(const Limits& limits);
    static Limits limits();

    // The stack's settings of a client of the shared stack: its own name and
    // device type, logs on or off.
    static TidePlay::Settings clientSettings(const char* deviceName, const char* deviceType, bool enableLogs);

    // A close's wait for the operations in flight on one side, within the
    // limits: returns as soon as none runs.
    static void waitForOperationsInFlight(OperationsInFlight& operations);
};

} // namespace tideplay
