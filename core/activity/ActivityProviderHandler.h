#pragma once

#include "core/activity/ActivityLimits.h"
#include "core/activity/ActivityStore.h"
#include "core/activity/ActivitySubscriptionManager.h"
#include "interfaces/activity/ActivityProvider.h"

#include <memory>
#include <string>

namespace tidelink::service::activity {

// "zove.act.sub": hands out this device's activities and keeps other
// devices' subscriptions to their changes. Reachable from the network
// through the external servers.
class ActivityProviderHandler : public ActivityProviderIf {
public:

    // Registers the provider with the in-process registrar; a registrar
    // that cannot be reached makes construction fail.
    ActivityProviderHandler(std::shared_ptr<ActivityStore> store,
                            std::shared_ptr<ActivitySubscriptionManager> subscriptionManager, const ActivityLimits& limits);
    // Deregisters it again.
    ~ActivityProviderHandler() override;

    void getCurrentActivities(const DeviceCallback& callback) override;
    void subscribeToChanges(ActivityProviderSubscription& _return, const DeviceCallback& subscriber) override;
    void renewSubscription(ActivityProviderSubscription& _return, const std::string& subscriptionId) override;
    void cancelSubscription(const std::string& subscriptionId) override;
    int32_t changeActivityAccessLevel(const Device& requester, const BasicActivityKey& key,
                                      int32_t newAccessLevel) override;

private:
    void unregisterService();

    std::shared_ptr<ActivityStore> store_;
    std::shared_ptr<ActivitySubscriptionManager> subscriptionManager_;
    ActivityLimits limits_;
};

} // namespace tidelink::service::activity
