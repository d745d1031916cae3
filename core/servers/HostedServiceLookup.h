#pragma once

#include "interfaces/core/core_types.h"

#include <string>

namespace tidelink::service {

// The record of a service this process hosts, as the service router keeps
// it (access level and security included); false when it hosts none with
// that sid.
bool findHostedService(const std::string& sid, Description& out);

} // namespace tidelink::service
