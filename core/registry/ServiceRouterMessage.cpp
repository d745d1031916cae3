/*
 * Builds the resolver's ResolveServices request, with the device at position 0 and the services
 * hash at position 1, and names it for logs.
 */
#include "core/registry/ServiceRouterMessage.h"

namespace tidelink::service {

ServiceRouterMessage::ServiceRouterMessage(const Device& device, const std::string& servicesHash)
    : ExtensibleMessage(ResolveServices) {
    setPositional(0, device);
    setPositional(1, servicesHash);
}

ServiceRouterMessage::~ServiceRouterMessage() = default;

const char* ServiceRouterMessage::name() const {
    return getCode() == ResolveServices ? "ResolveServices" : "<Unknown ServiceRouterMessage>";
}

} // namespace tidelink::service
