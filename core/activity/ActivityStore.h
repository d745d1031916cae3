#pragma once

#include "interfaces/activity/activity_types.h"
#include "interfaces/core/core_types.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <vector>

namespace tidelink::service::activity {

// The activities this device publishes, one per activityId. Every change
// is posted to "activity-subscription-mgr" after the lock is released, so
// subscribers hear of changes in the order they were made here.
class ActivityStore {
public:
    // Replaces an activity with the same activityId; always posts ActivityAdded.
    void addActivity(const Device& device, const TPActivity& activity);
    // Posts ActivityRemoved only when the key was stored.
    void removeActivity(const Device& device, const BasicActivityKey& key);
    size_t count();
    // In key order.
    std::vector<TPActivity> getActivities();
    // Forgets everything, posting nothing.
    void clear();

private:
    std::mutex mutex_;
    std::map<BasicActivityKey, TPActivity> activities_;
};

} // namespace tidelink::service::activity
