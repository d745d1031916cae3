#pragma once

#include "interfaces/registrar/RegistrarCb.h"

namespace tideplay {

class DiscoveryInternal;

// The registrar's calls on a listener's callback server, handed to the
// registry, which outlives every handler.
class RegistrarCbHandler : public tidelink::service::RegistrarCbIf {
public:
    explicit RegistrarCbHandler(DiscoveryInternal* registry) : registry_(registry) {}
    ~RegistrarCbHandler() override = default;

    void serviceAdded(const tidelink::service::Device& device, const tidelink::service::Description& description,
                      const std::string& explorerId) override;
    void serviceRemoved(const tidelink::service::Device& device, const tidelink::service::Description& description,
                        const std::string& explorerId) override;
    void searchComplete(const std::string& explorerId) override;
    void discoveryComplete(const std::string& explorerId) override;

private:
    DiscoveryInternal* registry_;
};

} // namespace tideplay
