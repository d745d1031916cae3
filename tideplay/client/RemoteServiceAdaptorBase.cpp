/*
 * Keeps the process-wide close limits in a slot made once and never destroyed, guarded by its
 * mutex, so each close copies a consistent pair; also builds a client's stack settings and bounds
 * a close's wait by those limits.
 */
#include "tideplay/client/RemoteServiceAdaptorBase.h"

#include <mutex>

namespace tideplay {

namespace {

struct LimitsSlot {
    std::mutex mutex;
    RemoteServiceAdaptorBase::Limits limits;
};

LimitsSlot& limitsSlot() {
    static LimitsSlot* slot = new LimitsSlot();
    return *slot;
}

} // namespace

void RemoteServiceAdaptorBase::setLimits(const Limits& limits) {
    LimitsSlot& slot = limitsSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.limits = limits;
}

RemoteServiceAdaptorBase::Limits RemoteServiceAdaptorBase::limits() {
    LimitsSlot& slot = limitsSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    return slot.limits;
}

TidePlay::Settings RemoteServiceAdaptorBase::clientSettings(const char* deviceName, const char* deviceType,
                                                            bool enableLogs) {
    return TidePlay::Settings{{"log-level", enableLogs ? "7" : "0"},
                              {"perf-log-level", "0"},
                              {"device-name", deviceName},
                              {"enable-cloud", "no"},
                              {"zove-device-type", deviceType}};
}

void RemoteServiceAdaptorBase::waitForOperationsInFlight(OperationsInFlight& operations) {
    // A copy taken under the lock, so a setLimits during the wait does not change it; the defaults
    // allow 6 waits of 500 ms, 3 seconds at most.
    const Limits bound = limits();
    operations.waitUntilIdle(bound.closeWaits, bound.closeWait);
}

} // namespace tideplay
