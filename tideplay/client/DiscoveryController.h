/*
 * The player-side controller keeps the base controller's constructors and adds two searches: one
 * fixed to the default player service id, one for any id. Logging stays off unless it is asked
 * for.
 */
#pragma once

// The one object the application makes to find TV players.

#include "tideplay/client/PlayerDiscoveryListener.h"
#include "tideplay/client/RemoteServiceDiscoveryController.h"

#include <memory>
#include <string>

namespace tideplay {

class DiscoveryController : public RemoteServiceDiscoveryController {
public:
    using RemoteServiceDiscoveryController::RemoteServiceDiscoveryController;

    void searchDefaultPlayer(std::shared_ptr<PlayerDiscoveryListener> listener, bool enableLogs = false);
    void searchPlayer(const std::string& serviceId, std::shared_ptr<PlayerDiscoveryListener> listener,
                      bool enableLogs = false);
};

} // namespace tideplay
