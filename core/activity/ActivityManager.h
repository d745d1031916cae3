#pragma once

#include "core/activity/ActivityExpiryTimer.h"
#include "core/activity/ActivityLimits.h"
#include "core/activity/ActivityStore.h"
#include "core/activity/ActivitySubscriptionManager.h"
#include "sdk/cpp/core/TTransportManager.h"
#include "sdk/thrift/core/ThreadHandle.h"

#include <memory>
#include <mutex>
#include <vector>

namespace tidelink::service::activity {

// The optional activity group of the stack ("enable-activity-mgr"): the
// activity registrar "zove.act.reg" and provider "zove.act.sub", each on a
// server of its own over its unix socket, and the subscription manager's
// thread. Made once and never destroyed; each start of the group gets an
// empty store and a new subscription manager.
class ActivityManager {
public:
    static ActivityManager& getInstance();

    ActivityManager(const ActivityManager&) = delete;
    ActivityManager& operator=(const ActivityManager&) = delete;

    std::shared_ptr<ActivityStore> store() const;
    // Null while the group is not started.
    std::shared_ptr<ActivitySubscriptionManager> subscriptionManager();

private:
    friend std::vector<ThreadHandle> newActivityManager(std::shared_ptr<ActivityExpiryTimer> timer,
                                                        const ActivityLimits& limits);
    friend void stopActivityManager(std::vector<ThreadHandle>& threads);

    ActivityManager();

    std::mutex mutex_;
    TTransportManager transportManager_;
    const std::shared_ptr<ActivityStore> store_;
    std::shared_ptr<ActivitySubscriptionManager> subscriptionManager_;
};

// The three threads of the group, not started, in this order: the
// registrar's server, the provider's server, the subscription manager. The
// provider registers with the in-process registrar here (a registrar that
// cannot be reached makes this throw). Expiries run on `timer`.
std::vector<ThreadHandle> newActivityManager(std::shared_ptr<ActivityExpiryTimer> timer,
                                             const ActivityLimits& limits = {});

// Ends the subscription manager's loop, stops both servers and joins the
// three threads; then withdraws pending expiries and empties the store and
// the subscriptions, so the group can be started again. `threads` must be
// what newActivityManager returned; it is left empty.
void stopActivityManager(std::vector<ThreadHandle>& threads);

} // namespace tidelink::service::activity
