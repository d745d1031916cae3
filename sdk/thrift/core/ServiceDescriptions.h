#pragma once

#include "core_types.h"

namespace tidelink::service {

// The device manager every device offers: "zove.dmgr", version 2, oldest
// supported version 2.
class DeviceManagerDescription : public Description {
public:
    DeviceManagerDescription();
};

} // namespace tidelink::service
