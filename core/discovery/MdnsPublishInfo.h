#pragma once

#include "interfaces/core/core_types.h"

#include <cstdint>
#include <string>

namespace tidelink::service {

// One announcement of this device, built afresh for every publication.
struct MdnsPublishInfo {
    Description description;
    Device device;
    std::string instanceName;
    // Only logged: the helper forms the sub-type it registers itself.
    std::string subtype;
    std::string servicesHash;
};

// The counter after `counter`: one more up to the limit itself, then 0.
int32_t advanceInstanceCounter(int32_t counter, int32_t limit);

// The next value of the process-wide instance counter (it starts at a
// random value below the limit). Never the same value twice in a row,
// whichever threads publish at once.
int32_t nextInstanceCounter();

} // namespace tidelink::service
