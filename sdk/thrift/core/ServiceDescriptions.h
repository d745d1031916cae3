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

// Another device's "zove.auth.ex" as the initiator of a secret exchange
// reaches it: TLS (1), device connection info (1), version 5, oldest
// supported version 5.
class AuthExternalDescription : public Description {
public:
    AuthExternalDescription();
};

// This device's own "zove.auth.ex" as it registers it: the same, named
// "Auth External Service", with the oldest supported version held but not
// marked as set (so never written).
Description getAuthExternalDescription();

// A filter that selects by service id only.
class InitializedDescriptionFilter : public DescriptionFilter {
public:
    explicit InitializedDescriptionFilter(const std::string& serviceId);
};

// One shared, never destroyed Description in its new state, for callers that
// need "no description" (accepted connections, for example).
const Description& emptyDescription();

} // namespace tidelink::service
