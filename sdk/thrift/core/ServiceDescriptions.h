#pragma once

// The descriptions of the stack's own services, and the small records that
// stand for "no description" and "any service with this id".

#include "interfaces/core/core_types.h"

#include <string>

namespace tidelink::service {

// The device manager every device offers: "zove.dmgr", version 2, oldest
// supported version 2.
class DeviceManagerDescription : public Description {
public:
    DeviceManagerDescription();
};

// The in-process registrar: "zove.reg", hidden and local (3), version 1.
class RegistrarDescription : public Description {
public:
    RegistrarDescription();
};

// The in-process token service: "zove.auth.in", hidden and local (3),
// version 1, oldest supported version 1.
class AuthInternalDescription : public Description {
public:
    AuthInternalDescription();
};

// A filter that selects by service id only.
class InitializedDescriptionFilter : public DescriptionFilter {
public:
    explicit InitializedDescriptionFilter(const std::string& serviceId);
};

// One shared, never destroyed Description in its new state, for callers that
// need "no description" (accepted connections, for example).
const Description& emptyDescription();

} // namespace tidelink::service
