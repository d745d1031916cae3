/*
 * Keeps this device's published activities in a map guarded by one mutex. Each add, and each
 * removal that found its key, posts a heap-allocated ActivityMessage by name to the subscription
 * manager thread. The map is changed and the lock dropped before the post, so a slow queue never
 * holds up readers. Reads return copies or counts taken under the same lock.
 */
#include "core/activity/ActivityStore.h"

#include "core/activity/ActivityMessage.h"
#include "core/messaging/MessageableThread.h"

namespace tidelink::service::activity {

namespace {
constexpr char kSubscriptionManagerName[] = "activity-subscription-mgr";
}

void ActivityStore::addActivity(const Device& device, const TPActivity& activity) {
    {
        std::lock_guard lock(mutex_);
        // operator[] would keep the first key's serviceId and description.
        activities_.erase(activity.key);
        activities_.emplace(activity.key, activity);
    }
    auto* message = new ActivityMessage(ActivityMessage::ActivityAdded);
    message->setPositional(0, device);
    message->setPositional(1, activity);
    tidelink::base::MessageableThread::postTo(kSubscriptionManagerName, message);
}

void ActivityStore::removeActivity(const Device& device, const BasicActivityKey& key) {
    {
        std::lock_guard lock(mutex_);
        // A key that was not stored returns here, so subscribers never hear of a removal that
        // changed nothing.
        if (activities_.erase(key) == 0) {
            return;
        }
    }
    auto* message = new ActivityMessage(ActivityMessage::ActivityRemoved);
    message->setPositional(0, device);
    message->setPositional(1, key);
    tidelink::base::MessageableThread::postTo(kSubscriptionManagerName, message);
}

size_t ActivityStore::count() {
    std::lock_guard lock(mutex_);
    return activities_.size();
}

std::vector<TPActivity> ActivityStore::getActivities() {
    std::lock_guard lock(mutex_);
    std::vector<TPActivity> copies;
    copies.reserve(activities_.size());
    for (const auto& [key, activity] : activities_) {
        copies.push_back(activity);
    }
    return copies;
}

void ActivityStore::clear() {
    std::lock_guard lock(mutex_);
    activities_.clear();
}

} // namespace tidelink::service::activity
