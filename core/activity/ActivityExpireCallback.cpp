/*
 * Delivers a subscription expiry to the subscription manager as an ExpiredSubscription message
 * carrying the subscription id and the serial of this scheduling.
 */
#include "core/activity/ActivityExpireCallback.h"

#include "core/activity/ActivityMessage.h"
#include "core/activity/ActivitySubscriptionManager.h"

namespace tidelink::service::activity {

ActivityExpireCallback::ActivityExpireCallback(std::weak_ptr<ActivitySubscriptionManager> manager,
                                               std::string subscriptionId, uint64_t serial)
    : manager_(std::move(manager)), subscriptionId_(std::move(subscriptionId)), serial_(serial) {}

void ActivityExpireCallback::run() {
    auto manager = manager_.lock();
    // Once the manager has been destroyed, the task does nothing and simply returns.
    if (!manager) {
        return;
    }
    auto* message = new ActivityMessage(ActivityMessage::ExpiredSubscription);
    message->setPositional(0, subscriptionId_);
    message->setPositional(1, serial_);
    manager->post(message);
}

} // namespace tidelink::service::activity
