#include "tideplay/client/DiscoveryController.h"

#include "tideplay/client/TideplayAdaptor.h"

namespace tideplay {

void DiscoveryController::searchDefaultPlayer(std::shared_ptr<PlayerDiscoveryListener> listener, bool enableLogs) {
    searchPlayer(TideplayAdaptor::kDefaultPlayerServiceId, std::move(listener), enableLogs);
}

void DiscoveryController::searchPlayer(const std::string& serviceId, std::shared_ptr<PlayerDiscoveryListener> listener,
                                       bool enableLogs) {
    implementation_ = TideplayAdaptor::initTideplay(serviceId, std::move(listener), enableLogs, tidePlay_);
}

void DiscoveryController::close() {
    if (implementation_) {
        implementation_->teardown();
    }
}

void DiscoveryController::resume() {
    if (implementation_) {
        implementation_->resume();
    }
}

} // namespace tideplay
