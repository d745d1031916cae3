/*
 * Keeps one status-callback service for the process: a record built once from uname, and a fresh
 * handler and processor hosted by TidePlay at each registration. Registering, unregistering and
 * first-player registration all lock the same shared mutex, so a close, a resume and a first
 * player run one after another. The handler finds players through RemotePlayerImpl's table by
 * device uuid.
 */
#include "tideplay/client/StatusCallbackService.h"

#include "tideplay/client/ClientInformation.h"
#include "tideplay/client/RemotePlayerImpl.h"
#include "tideplay/client/SimplePlayerStatusCbHandler.h"
#include "sdk/cpp/base/Logger.h"

#include "interfaces/player/SimplePlayerStatusCb.h"

#include <sys/utsname.h>

#include <exception>
#include <mutex>

namespace {
constexpr char kLogTag[] = "RemotePlayerImpl";
}

namespace tideplay {

using tidelink::service::DeviceCallback;

namespace {

// Made once, never destroyed. The mutex keeps a close on one thread and a
// resume or a first player on another from registering over each other.
struct ServiceState {
    std::mutex mutex;
    bool recordMade = false;
    bool callbackRegistered = false;
};

ServiceState& serviceState() {
    // A function-local static is initialized once, even when several threads make the first call
    // at the same time.
    static ServiceState* state = new ServiceState();
    return *state;
}

// Returning false lets the handler log an unknown uuid; a player that is found gets the status
// through postStatusChange.
bool deliverToPlayer(const std::string& uuid, const MediaPlayerStatus& status, int64_t positionMs) {
    auto player = RemotePlayerImpl::getExistingPlayer(uuid);
    if (!player) {
        return false;
    }
    player->postStatusChange(status, positionMs);
    return true;
}

void registerLocked(ServiceState& state, TidePlay& tidePlay) {
    try {
        // The record is built only once; later registrations reuse the stored record, including
        // whatever earlier registrations wrote back into it.
        if (!state.recordMade) {
            struct utsname names {};
            uname(&names);
            RemotePlayerImpl::setProcessDeviceCallback(
                StatusCallbackService::makeProcessRecord(names.sysname, names.machine));
            // This is set before the service starts, so unregisterCallback still tries to stop the
            // service after a failed start.
            state.recordMade = true;
        }
        // Each registration hosts a new handler, and nothing here keeps a reference to it.
        auto handler = std::make_shared<SimplePlayerStatusCbHandler>(&deliverToPlayer);
        auto processor = std::make_shared<SimplePlayerStatusCbProcessor>(handler);
        DeviceCallback record = RemotePlayerImpl::processDeviceCallback();
        tidePlay.startCallbackService(processor, record);
        // Written back so the process keeps the record as startCallbackService left it.
        RemotePlayerImpl::setProcessDeviceCallback(record);
    } catch (const std::exception& e) {
        TPLOGE("TidePlay connection failed with std exception: %s ", e.what());
    }
}

} // namespace

DeviceCallback StatusCallbackService::makeProcessRecord(const std::string& systemName, const std::string& machine) {
    DeviceCallback record;
    auto& info = record.device.exInfo;
    info.manufacturer = systemName;
    info.model = machine;
    info.capabilities.version = 0;
    info.capabilities.entries[ClientInformation::kSdkVersionKey] = kSdkVersion;
    // Without these Thrift isset flags, the capabilities and exInfo would be left out when the
    // record is serialized.
    info.__isset.capabilities = true;
    record.device.__isset.exInfo = true;
    return record;
}

void StatusCallbackService::registerCallback(TidePlay& tidePlay) {
    ServiceState& state = serviceState();
    std::lock_guard<std::mutex> lock(state.mutex);
    registerLocked(state, tidePlay);
}

void StatusCallbackService::unregisterCallback(TidePlay& tidePlay) {
    ServiceState& state = serviceState();
    std::lock_guard<std::mutex> lock(state.mutex);
    // When no record exists, nothing was ever registered, so there is nothing to stop.
    if (!state.recordMade) {
        return;
    }
    try {
        tidePlay.stopCallbackService(RemotePlayerImpl::processDeviceCallback());
    } catch (const std::exception& e) {
        TPLOGE("TidePlay connection failed with std exception: %s ", e.what());
    }
}

void StatusCallbackService::registerForFirstPlayer(TidePlay& tidePlay) {
    ServiceState& state = serviceState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.callbackRegistered) {
        return;
    }
    // Set before registering, so a failed first registration is not retried here; resumed()
    // registers again regardless.
    state.callbackRegistered = true;
    registerLocked(state, tidePlay);
}

} // namespace tideplay
