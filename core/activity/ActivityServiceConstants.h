#pragma once

#include "interfaces/core/core_types.h"

#include <string>

namespace tidelink::service::activity {

// The service ids of the activity group.
struct ActivityServiceConstants {
    std::string providerServiceId = "zove.act.sub";
    std::string providerName = "ActivityProvider";
    std::string registrarServiceId = "zove.act.reg";
    std::string registrarName = "ActivityRegistrar";

    static const ActivityServiceConstants& get();
};

// "zove.act.reg", "Activity Registrar", access level 0.
Description makeActivityRegistrarDescription();
// "zove.act.sub", "Activity Provider", access level 0.
Description makeActivityProviderDescription();

} // namespace tidelink::service::activity
