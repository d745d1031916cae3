#pragma once

#include "tideplay/core/DiscoveryListener.h"
#include "tideplay/core/ServiceEndpoint.h"

#include <memory>
#include <vector>

namespace tideplay {

// The stack's discovery listener over a remote-service adaptor: hands it
// every filtered endpoint list.
template <typename Adaptor>
class AdaptorEndpointListener : public DiscoveryListener {
public:
    explicit AdaptorEndpointListener(std::shared_ptr<Adaptor> adaptor) : adaptor_(std::move(adaptor)) {}
    virtual ~AdaptorEndpointListener() = default;

    void servicesAvailable(const std::vector<ServiceEndpoint>& endpoints) override {
        adaptor_->servicesAvailable(endpoints);
    }

private:
    std::shared_ptr<Adaptor> adaptor_;
};

} // namespace tideplay
