#pragma once

// The one object a caller makes to find the app-install services of TVs.
// Closing it suspends the stack the player side shares (see
// RemoteServiceDiscoveryController); the player side's operations are not
// refused.

#include "tideplay/client/InstallServiceDiscoveryListener.h"
#include "tideplay/client/RemoteServiceDiscoveryController.h"

#include <memory>

namespace tideplay {

class InstallDiscoveryController : public RemoteServiceDiscoveryController {
public:
    using RemoteServiceDiscoveryController::RemoteServiceDiscoveryController;

    void searchInstallService(std::shared_ptr<InstallServiceDiscoveryListener> listener, bool enableLogs = false);
};

} // namespace tideplay
