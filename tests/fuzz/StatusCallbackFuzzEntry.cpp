// Fuzz entry of the status-callback service: a TV pushes statuses to it,
// and any host on the network can connect to it.
//
// Invariant: a delivered status holds only states and conditions the
// application knows.

#include "tests/fuzz/ConnectionReplay.h"
#include "tests/fuzz/FuzzTargets.h"
#include "tests/fuzz/QuietLog.h"

#include "tideplay/client/SimplePlayerStatusCbHandler.h"
#include "interfaces/player/SimplePlayerStatusCb.h"

namespace orbellefuzz {

namespace {

bool deliver(const std::string& uuid, const tideplay::MediaPlayerStatus& status, int64_t) {
    require(status.state() >= tideplay::NO_MEDIA && status.state() <= tideplay::ERROR);
    require(status.condition() >= tideplay::GOOD && status.condition() <= tideplay::ERROR_UNKNOWN);
    // Half the statuses find no player, as for a device that was closed.
    return uuid.size() % 2 == 0;
}

} // namespace

void statusCallback(const uint8_t* data, size_t size) {
    static const auto processor = [] {
        QuietLog::install();
        return std::make_shared<SimplePlayerStatusCbProcessor>(
            std::make_shared<tideplay::SimplePlayerStatusCbHandler>(&deliver));
    }();
    serveConnection(processor, data, size);
}

} // namespace orbellefuzz
