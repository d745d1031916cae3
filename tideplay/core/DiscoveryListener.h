#pragma once

#include "tideplay/core/ServiceEndpoint.h"

#include <vector>

namespace tideplay {

// Told the complete current list of the endpoints its filter passes, each
// time one of them comes or goes; the list may be empty.
class DiscoveryListener {
public:
    virtual void servicesAvailable(const std::vector<ServiceEndpoint>& endpoints) = 0;
    // Never raised.
    virtual void discoveryCompleted() {}

protected:
    ~DiscoveryListener() = default;
};

} // namespace tideplay
