#pragma once

#include "core/messaging/ExtensibleMessage.h"
#include "interfaces/core/core_types.h"

#include <cstdint>
#include <string>

namespace tidelink::service {

// A request to the router's resolver: fetch the services of the device at
// position 0, which connected with the services hash at position 1.
class ServiceRouterMessage : public tidelink::base::ExtensibleMessage {
public:
    enum ServiceRouterMessageCode : int32_t { ResolveServices = 4001 };

    explicit ServiceRouterMessage(int32_t code) : ExtensibleMessage(code) {}
    ServiceRouterMessage(const Device& device, const std::string& servicesHash);
    ~ServiceRouterMessage() override;

    // "ResolveServices", or "<Unknown ServiceRouterMessage>".
    const char* name() const override;
};

} // namespace tidelink::service
