#pragma once

#include "tideplay/core/ServiceEndpoint.h"

#include <vector>

namespace tideplay {

// How one delivered endpoint list differs from the one before it. Removals
// are reported before additions, each in its own list's order, so a device
// whose route changed is lost and then found again.
struct EndpointListChange {
    std::vector<ServiceEndpoint> removed;
    std::vector<ServiceEndpoint> added;

    static EndpointListChange between(const std::vector<ServiceEndpoint>& previous,
                                      const std::vector<ServiceEndpoint>& current);

    bool empty() const { return removed.empty() && added.empty(); }
};

} // namespace tideplay
