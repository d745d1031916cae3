/*
 * The install search builds the install adaptor with this controller's stack and records it
 * through searched. Unlike the player side, it takes no service id.
 */
#include "tideplay/client/InstallDiscoveryController.h"

#include "tideplay/client/InstallTideplayAdaptor.h"

namespace tideplay {

void InstallDiscoveryController::searchInstallService(std::shared_ptr<InstallServiceDiscoveryListener> listener,
                                                      bool enableLogs) {
    searched(InstallTideplayAdaptor::initTideplay(std::move(listener), enableLogs, tidePlay()));
}

} // namespace tideplay
