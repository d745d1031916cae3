#pragma once

#include "core_types.h"

namespace tidelink::service {

// One shared, never destroyed Description in its new state, for callers that
// need "no description" (accepted connections, for example).
const Description& emptyDescription();

} // namespace tidelink::service
