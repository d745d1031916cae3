#pragma once

#include "interfaces/core/core_types.h"

namespace tidelink::service::activity {

// The provider's description under its constant name: sid "zove.act.sub",
// friendlyName "ActivityProvider".
class ActivityProviderService : public Description {
public:
    ActivityProviderService();
};

} // namespace tidelink::service::activity
