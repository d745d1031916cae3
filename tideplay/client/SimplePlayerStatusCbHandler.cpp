/*
 * Converts each status a TV pushes into the player's status type and passes it to the injected
 * deliver function, logging when no player has that device uuid.
 */
#include "tideplay/client/SimplePlayerStatusCbHandler.h"

#include "tideplay/client/RemotePlayerImpl.h"
#include "sdk/cpp/base/Logger.h"

namespace {
constexpr char kLogTag[] = "SimplePlayerStatusCbHandler";
}

namespace tideplay {

void SimplePlayerStatusCbHandler::onStatusChanged(const std::string& deviceUuid, const SimplePlayerStatus& status,
                                                  const int64_t position) {
    // The status is converted before the lookup, even when no player turns out to exist.
    if (!deliver_(deviceUuid, RemotePlayerImpl::convertStatus(status), position)) {
        TPLOGI("******** StatusCbHandler - RemotePlayerImpl(%s) not found **************", deviceUuid.c_str());
    }
}

} // namespace tideplay
