#pragma once

#include "core_types.h"

namespace tidelink::service {

// The in-process token service: "zove.auth.in", hidden and local (3),
// version 1, oldest supported version 1.
class AuthInternalDescription : public Description {
public:
    AuthInternalDescription();
};

} // namespace tidelink::service
