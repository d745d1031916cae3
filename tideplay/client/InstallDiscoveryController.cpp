#include "tideplay/client/InstallDiscoveryController.h"

#include "tideplay/client/InstallTideplayAdaptor.h"

namespace tideplay {

void InstallDiscoveryController::searchInstallService(std::shared_ptr<InstallServiceDiscoveryListener> listener,
                                                      bool enableLogs) {
    implementation_ = InstallTideplayAdaptor::initTideplay(std::move(listener), enableLogs, tidePlay_);
}

void InstallDiscoveryController::close() {
    if (implementation_) {
        implementation_->teardown();
    }
}

void InstallDiscoveryController::resume() {
    if (implementation_) {
        implementation_->resume();
    }
}

} // namespace tideplay
