#pragma once

// Log forms of the activity records.

#include "interfaces/activity/activity_types.h"

#include <string>

namespace tidelink::service::activity {

// "BasicActivityKey<serviceId:activityId>".
std::string toString(const BasicActivityKey& key);
// The key's form, then " type=<type> ac=<accessLevel>".
std::string toString(const TPActivity& activity);

} // namespace tidelink::service::activity
