#pragma once

#include "core/activity/ActivityLimits.h"
#include "core/activity/ActivityStore.h"
#include "interfaces/activity/ActivityRegistrar.h"

#include <memory>
#include <string>
#include <vector>

namespace tidelink::service::activity {

// "zove.act.reg", for callers in this process: registers and deregisters
// this device's activities and starts searches across devices.
class ActivityRegistrarHandler : public ActivityRegistrarIf {
public:

    ActivityRegistrarHandler(std::shared_ptr<ActivityStore> store, const ActivityLimits& limits);

    void registerActivity(const Device& device, const TPActivity& activity) override;
    void deregisterActivity(const Device& device, const BasicActivityKey& activityKey) override;
    // The devices that offer a provider; each is asked to send its current
    // activities to the callback.
    void searchActivities(std::vector<Device>& _return, const DeviceCallback& callback) override;
    void subscribeToChanges(ActivityRegistrarSubscription& _return, const DeviceCallback& subscriber) override;
    void renewSubscriptions(ActivityRegistrarSubscription& _return, const DeviceCallback& subscriber) override;
    void cancelSubscriptions(const DeviceCallback& subscriber) override;
    void activityDevicesModified(const Device& device, const BasicActivityKey& activityKey,
                                 const std::vector<Device>& devices) override;
    int32_t changeActivityAccessLevel(const Device& requester, const Device& device, const BasicActivityKey& key,
                                      int32_t newAccessLevel) override;

private:
    std::shared_ptr<ActivityStore> store_;
    ActivityLimits limits_;
};

} // namespace tidelink::service::activity
