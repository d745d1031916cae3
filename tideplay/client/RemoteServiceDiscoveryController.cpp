/*
 * Forwards close and resume to the adaptor of the latest search; before any search both do
 * nothing.
 */
#include "tideplay/client/RemoteServiceDiscoveryController.h"

namespace tideplay {

void RemoteServiceDiscoveryController::close() {
    if (implementation_) {
        implementation_->teardown();
    }
}

void RemoteServiceDiscoveryController::resume() {
    if (implementation_) {
        implementation_->resume();
    }
}

} // namespace tideplay
