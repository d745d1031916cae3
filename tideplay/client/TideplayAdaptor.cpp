/*
 * Supplies the player-specific steps that the generic remote-service adaptor calls: making or
 * refreshing RemotePlayerImpl objects from endpoints, and registering or unregistering the
 * status-callback service on resume and close.
 */
#include "tideplay/client/TideplayAdaptor.h"

#include "tideplay/client/StatusCallbackService.h"

namespace tideplay {

namespace {

// Copies the device, the description and the extended-info values into the player's endpoint type.
PlayerServiceEndpoint playerEndpointOf(const ServiceEndpoint& endpoint) {
    return PlayerServiceEndpoint{endpoint.getDevice(), endpoint.getDescription(),
                                 endpoint.getExtendedInfo().values()};
}

} // namespace

std::shared_ptr<TideplayAdaptor> TideplayAdaptor::initTideplay(std::shared_ptr<PlayerDiscoveryListener> listener,
                                                               bool enableLogs) {
    // Same as the general overload, with kDefaultPlayerServiceId as the service id.
    return initTideplay(kDefaultPlayerServiceId, std::move(listener), enableLogs);
}

void TideplayAdaptor::prepareSearch() { RemotePlayerImpl::setSuspendingCheck(&TideplayAdaptor::isSuspending); }

std::shared_ptr<RemotePlayerImpl> TideplayAdaptor::serviceFor(const ServiceEndpoint& endpoint) {
    std::shared_ptr<RemotePlayerImpl> player = RemotePlayerImpl::getExistingPlayer(endpoint.getDeviceUuid());
    // A known device keeps its player object; only the player's endpoint is replaced.
    if (player) {
        player->setRealService(playerEndpointOf(endpoint));
    } else {
        player = RemotePlayerImpl::initWith(playerEndpointOf(endpoint));
        // Only the first new player in the process triggers registration; later players find it
        // already done.
        StatusCallbackService::registerForFirstPlayer(tidePlay());
    }
    return player;
}

void TideplayAdaptor::resumed() { StatusCallbackService::registerCallback(tidePlay()); }

void TideplayAdaptor::closing() { StatusCallbackService::unregisterCallback(tidePlay()); }

} // namespace tideplay
