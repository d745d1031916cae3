#pragma once

#include "sdk/cpp/core/Endpoint.h"

#include <vector>

namespace tidelink::service {

// Appends each incoming endpoint that no target endpoint equals; true when
// anything was appended. Part of the merge family of the record utilities.
bool merge(std::vector<tidelink::service::Endpoint>& target, const std::vector<tidelink::service::Endpoint>& incoming);

} // namespace tidelink::service
