#pragma once

#include "interfaces/core/core_types.h"

namespace tidelink::service::event {

// Announce a service of this process in the in-process registrar, or
// withdraw it. A registrar that cannot be reached, or a failed call,
// throws: the caller's start or stop step fails with it.
void registerServiceWithRegistrar(const Description& description);
void deregisterServiceFromRegistrar(const Description& description);

} // namespace tidelink::service::event
