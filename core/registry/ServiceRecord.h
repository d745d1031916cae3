#pragma once

#include "interfaces/core/core_types.h"
#include "sdk/cpp/core/Endpoint.h"

#include <chrono>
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
    // Known only because its device connected here, not from an
    // announcement: bounded in number, and gone once the device has been
    // silent for a while.
    bool learnedFromConnection = false;
    std::chrono::steady_clock::time_point lastHeard{};
};

} // namespace tidelink::service
