// The generated activity key declares operator< but leaves it to us: it keys
// the activity store, where one activityId is one entry.

#include "interfaces/activity/activity_types.h"

namespace tidelink::service::activity {

// By activityId alone, set or not: std::string compares bytes as unsigned
// char, a proper prefix first.
bool BasicActivityKey::operator<(const BasicActivityKey& other) const { return activityId < other.activityId; }

} // namespace tidelink::service::activity
