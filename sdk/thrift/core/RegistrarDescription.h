#pragma once

#include "core_types.h"

namespace tidelink::service {

// The in-process registrar: "zove.reg", hidden and local (3), version 1.
class RegistrarDescription : public Description {
public:
    RegistrarDescription();
};

} // namespace tidelink::service
