#pragma once

#include "core/activity/ActivityExpireCallback.h"
#include "core/activity/ActivityExpiryTimer.h"
#include "core/activity/ActivityLimits.h"
#include "core/activity/ActivityStore.h"
#include "core/activity/ActivitySubscription.h"
#include "core/messaging/MessageableThread.h"
#include "interfaces/activity/activity_types.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tidelink::service::activity {

// Keeps the subscriptions to this device's provider and tells every
// subscriber, one after another on its own thread ("activity-subscription-mgr"),
// of each activity the store adds or removes. Made with make_shared: expiry
// tasks hold it weakly.
class ActivitySubscriptionManager : public tidelink::base::MessageableThread,
                                    public std::enable_shared_from_this<ActivitySubscriptionManager> {
public:
    using ActivityExpireCallback = activity::ActivityExpireCallback;


    ActivitySubscriptionManager(std::shared_ptr<ActivityStore> store, std::shared_ptr<ActivityExpiryTimer> timer,
                                const ActivityLimits& limits);
    ~ActivitySubscriptionManager() override;

    void run() override;
    bool dispatch(tidelink::base::Message* message) override;

    // The id is the sid of the subscriber's callback service; a subscription
    // already held under it is replaced and its expiry withdrawn.
    ActivityProviderSubscription subscribeToChanges(const DeviceCallback& subscriber);
    // Restarts the lifetime; an id without a subscription throws
    // std::out_of_range "map::at:  key not found".
    ActivityProviderSubscription renewSubscription(const std::string& id);
    void cancelSubscription(const std::string& id);

    // Withdraws every pending expiry and forgets every subscription.
    void clear();

    size_t subscriptionCount();

private:
    // With mutex_ held: a new expiry task for the id, scheduled.
    std::shared_ptr<ActivityExpireCallback> scheduleExpiry(const std::string& id);
    void withdraw(const std::shared_ptr<ActivityExpireCallback>& task);
    void expire(const std::string& id, uint64_t serial);
    void activityAdded(const Device& origin, const TPActivity& activity);
    void activityRemoved(const Device& origin, const BasicActivityKey& key);
    std::map<std::string, ActivitySubscription> snapshot();
    // One connection per subscriber, in id order; a failure is logged and
    // the next one is told.
    template <typename Send>
    void notifyAll(const std::map<std::string, ActivitySubscription>& subscriptions, const Send& send);
    ActivityProviderSubscription answer(const std::string& id) const;

    std::mutex mutex_;
    std::map<std::string, ActivitySubscription> subscriptions_;
    // Every expiry still in the timer, cancelled subscriptions' included.
    std::map<uint64_t, std::shared_ptr<ActivityExpireCallback>> pending_;
    uint64_t nextSerial_ = 1;
    std::shared_ptr<ActivityStore> store_;
    std::shared_ptr<ActivityExpiryTimer> timer_;
    ActivityLimits limits_;
};

} // namespace tidelink::service::activity
