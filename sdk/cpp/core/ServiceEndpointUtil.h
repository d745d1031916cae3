#pragma once

// Endpoints: the concrete kinds, the Endpoint value, the scheme names and the
// endpoint-list merge.

#include "sdk/cpp/core/Endpoint.h"
#include "sdk/cpp/core/EndpointListMerge.h"
#include "sdk/cpp/core/EndpointSchemes.h"
