#pragma once

#include "tideplay/client/RemoteInstallService.h"

#include <memory>

namespace tideplay {

// What a caller hears about the install services of TVs. Called on the
// stack's threads; an implementation moves its own work to its own queue.
class InstallServiceDiscoveryListener {
public:
    virtual ~InstallServiceDiscoveryListener() = default;
    // Found, or found again: a TV keeps its first service object.
    virtual void installServiceDiscovered(std::shared_ptr<RemoteInstallService> service) = 0;
    virtual void installServiceLost(std::shared_ptr<RemoteInstallService> service) = 0;
};

} // namespace tideplay
