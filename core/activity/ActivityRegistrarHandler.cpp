/*
 * Serves the activity registrar interface over the shared store. Register and deregister calls
 * edit the store. searchActivities asks the registrar which known devices offer the provider, then
 * has each one send its activities to the caller's callback. Subscription calls keep no state and
 * answer with default values.
 */
#include "core/activity/ActivityRegistrarHandler.h"

#include "core/activity/ActivityServiceConstants.h"
#include "interfaces/activity/ActivityProvider.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/core/ClientFactory.h"
#include "sdk/thrift/core/ActivityRecordPrinters.h"
#include "sdk/thrift/core/RecordPrinters.h"
#include "sdk/thrift/core/ServiceDescriptions.h"

#include <thrift/transport/TTransportException.h>

namespace {
constexpr char kLogTag[] = "am";
}

namespace tidelink::service::activity {

using apache::thrift::transport::TTransportException;
using tidelink::service::toString;

ActivityRegistrarHandler::ActivityRegistrarHandler(std::shared_ptr<ActivityStore> store, const ActivityLimits& limits)
    : store_(std::move(store)), limits_(limits) {}

void ActivityRegistrarHandler::registerActivity(const Device& device, const TPActivity& activity) {
    TPLOGI("registerActivity: %s", toString(activity).c_str());
    // The store keeps the activity under the registering device.
    store_->addActivity(device, activity);
}

void ActivityRegistrarHandler::deregisterActivity(const Device& device, const BasicActivityKey& activityKey) {
    TPLOGI("deregisterActivity: %s", toString(activityKey).c_str());
    store_->removeActivity(device, activityKey);
}

// The returned list holds every device the registrar knows with the provider sid, whether or not
// its provider was reached; the activities themselves arrive only through the callback.
void ActivityRegistrarHandler::searchActivities(std::vector<Device>& _return, const DeviceCallback& callback) {
    DescriptionFilter filter;
    filter.__set_sid(ActivityServiceConstants::get().providerServiceId);
    {
        // The registrar client is scoped to this block, so it is released before the peer calls; a
        // registrar failure propagates to the caller.
        auto registrar = ClientFactory::getRegistrarClient(RegistrarDescription(), ClientFactory::OptionMap());
        registrar->getKnownDevices(_return, filter);
    }
    TPLOGI("searching Activities across num-devices=%zd", _return.size());
    const ClientFactory::OptionMap options = limits_.peerOptions();
    for (const Device& device : _return) {
        // Each device is tried on its own with the peer timeouts; a failure is logged and the loop
        // moves on to the next device.
        try {
            auto provider =
                ClientFactory::getClient<ActivityProviderClient>(device, makeActivityProviderDescription(), options);
            provider->getCurrentActivities(callback);
        } catch (const TTransportException&) {
            TPLOGE("** Error accessing Activity Provider at %s", toString(device).c_str());
        } catch (const tidelink::base::Exception&) {
            // The client factory refused the device before connecting.
            TPLOGE("** Error accessing Activity Provider at %s", toString(device).c_str());
        }
    }
}

// Returns an empty subscription and records nothing; renew and cancel below behave the same way.
void ActivityRegistrarHandler::subscribeToChanges(ActivityRegistrarSubscription& _return, const DeviceCallback&) {
    TPLOGI("subscribeToChanges");
    _return = ActivityRegistrarSubscription();
}

void ActivityRegistrarHandler::renewSubscriptions(ActivityRegistrarSubscription& _return, const DeviceCallback&) {
    TPLOGI("renewSubscriptions");
    _return = ActivityRegistrarSubscription();
}

void ActivityRegistrarHandler::cancelSubscriptions(const DeviceCallback&) { TPLOGI("cancelSubscriptions"); }

void ActivityRegistrarHandler::activityDevicesModified(const Device&, const BasicActivityKey&,
                                                       const std::vector<Device>&) {
    TPLOGI("activityDevicesModified");
}

int32_t ActivityRegistrarHandler::changeActivityAccessLevel(const Device&, const Device&, const BasicActivityKey&,
                                                            int32_t) {
    TPLOGI("changeActivityAccessLevel");
    // Always reports the activity as absent, whatever its arguments.
    return ActivityAccessChangeResult::FAILURE_ACTIVITY_NOT_PRESENT;
}

} // namespace tidelink::service::activity
