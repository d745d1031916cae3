#pragma once

#include "interfaces/core/core_types.h"

#include <cstdint>
#include <memory>

namespace tidelink::service::activity {

class ActivityExpireCallback;

// One subscriber of this device's provider and the expiry that ends it.
struct ActivitySubscription {
    DeviceCallback subscriber;
    std::shared_ptr<ActivityExpireCallback> expiry;
};

} // namespace tidelink::service::activity
