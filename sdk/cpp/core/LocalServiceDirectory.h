#pragma once

#include "interfaces/core/core_types.h"

#include <vector>

namespace tidelink::service {

// The services this process has registered for a device, as the in-process
// registrar answers getServicesByDevice. The accepting side of a connection
// asks it whether the requested service needs an authenticated peer. The
// registrar's client lives above this layer, so it installs itself here.
class LocalServiceDirectory {
public:
    virtual ~LocalServiceDirectory() = default;

    // Transport and remote failures pass to the caller.
    virtual std::vector<Description> getServicesByDevice(const Device& device) = 0;

    // Not owned; it must outlive every connection. A later call replaces the
    // earlier one (tests only).
    static void install(LocalServiceDirectory* directory);
    // Throws InternalException "Local service directory not installed".
    static LocalServiceDirectory& get();
};

} // namespace tidelink::service
