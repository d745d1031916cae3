/*
 * Finds the router's record for sid under this device's id and copies it out only when that record
 * is marked local.
 */
#include "core/servers/HostedServiceLookup.h"

#include "core/registry/ServiceRouter.h"
#include "sdk/cpp/core/StackPlatform.h"

namespace tidelink::service {

bool findHostedService(const std::string& sid, Description& out) {
    ServiceRecord record;
    if (!ServiceRouter::getInstance().findRecord(stackPlatform().localDeviceId(), sid, record) ||
        !record.local) {
        return false;
    }
    out = record.service;
    return true;
}

} // namespace tidelink::service
