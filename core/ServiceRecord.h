#pragma once

#include "interfaces/core/core_types.h"
#include "sdk/cpp/core/Endpoint.h"

#include <map>
#include <string>
#include <vector>

namespace tidelink::service {

// One service known to the router and the device that hosts it. Its
// identity is the pair (device uuid, service sid).
struct ServiceRecord {
    tidelink::service::Description service;
    tidelink::service::Device device;
    // A service of this process: one unix-domain endpoint per internal
    // transport; a service of another device: its inet endpoint.
    std::vector<tidelink::service::Endpoint> endpoints;
    // Fixed when the record is made: the device is this device.
    bool local = false;
    // For a local service, the DNS-SD instance name it was published under.
    std::string unique;
    // The route through which an explorer ("mDNS", "Cloud") saw the device.
    std::map<std::string, tidelink::service::Route> explorerRoutes;
};

} // namespace tidelink::service
