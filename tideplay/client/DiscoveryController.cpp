/*
 * Both searches pass the service id, listener and log flag, with this controller's stack from
 * tidePlay(), to the player adaptor's initTideplay, then record the returned adaptor through
 * searched.
 */
#include "tideplay/client/DiscoveryController.h"

#include "tideplay/client/TideplayAdaptor.h"

namespace tideplay {

void DiscoveryController::searchDefaultPlayer(std::shared_ptr<PlayerDiscoveryListener> listener, bool enableLogs) {
    // The default search is the general search with the fixed default player service id.
    searchPlayer(TideplayAdaptor::kDefaultPlayerServiceId, std::move(listener), enableLogs);
}

void DiscoveryController::searchPlayer(const std::string& serviceId, std::shared_ptr<PlayerDiscoveryListener> listener,
                                       bool enableLogs) {
    searched(TideplayAdaptor::initTideplay(serviceId, std::move(listener), enableLogs, tidePlay()));
}

} // namespace tideplay
