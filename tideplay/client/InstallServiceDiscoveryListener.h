#pragma once

#include "tideplay/client/RemoteInstallService.h"
#include "tideplay/client/RemoteServiceDiscoveryListener.h"

#include <memory>

namespace tideplay {

// What a caller hears about the install services of TVs, in the install
// service's words.
class InstallServiceDiscoveryListener : public RemoteServiceDiscoveryListener<RemoteInstallService> {
public:
    virtual void installServiceDiscovered(std::shared_ptr<RemoteInstallService> service) = 0;
    virtual void installServiceLost(std::shared_ptr<RemoteInstallService> service) = 0;

private:
    void found(std::shared_ptr<RemoteInstallService> service) final { installServiceDiscovered(std::move(service)); }
    void lost(std::shared_ptr<RemoteInstallService> service) final { installServiceLost(std::move(service)); }
};

} // namespace tideplay
