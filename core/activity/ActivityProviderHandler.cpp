/*
 * Serves the activity provider interface. It registers itself with the registrar on construction
 * and deregisters on destruction. It answers activity requests by calling the asking device back
 * with a snapshot of the shared store. It passes subscription calls to the subscription manager,
 * which keeps their state.
 */
#include "core/activity/ActivityProviderHandler.h"

#include "core/activity/ActivityServiceConstants.h"
#include "interfaces/activity/ActivityProviderCallback.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/core/ClientFactory.h"
#include "sdk/cpp/core/StackPlatform.h"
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

ActivityProviderHandler::ActivityProviderHandler(std::shared_ptr<ActivityStore> store,
                                                 std::shared_ptr<ActivitySubscriptionManager> subscriptionManager,
                                                 const ActivityLimits& limits)
    : store_(std::move(store)), subscriptionManager_(std::move(subscriptionManager)), limits_(limits) {
    TPLOGI("ActivityProvider starting");
    // Any failure to reach or register with the registrar propagates out of the constructor; the
    // returned description is not kept.
    auto registrar = ClientFactory::getRegistrarClient(RegistrarDescription(), ClientFactory::OptionMap());
    Description registered;
    registrar->registerService(registered, makeActivityProviderDescription(), {});
}

ActivityProviderHandler::~ActivityProviderHandler() {
    TPLOGI("ActivityProviderHandler start unregisterService");
    unregisterService();
    TPLOGI("ActivityProviderHandler done");
}

// Failures are logged and swallowed, so the destructor never lets these exceptions escape.
void ActivityProviderHandler::unregisterService() {
    try {
        auto registrar = ClientFactory::getRegistrarClient(RegistrarDescription(), ClientFactory::OptionMap());
        registrar->deregisterService(makeActivityProviderDescription());
    } catch (const TTransportException&) {
        TPLOGW("unregisterService cannot make connection to the Registrar");
    } catch (const std::exception& e) {
        TPLOGW("unregisterService failed: %s", e.what());
    }
}

// Answers by calling the requester's callback service rather than returning: the local device and
// the store's current activities go to activitiesFound, using the peer connect, read and write
// timeouts from the limits.
void ActivityProviderHandler::getCurrentActivities(const DeviceCallback& callback) {
    TPLOGI("ActivityProvider::getCurrentActivities: count=%zd", store_->count());
    const ClientFactory::OptionMap options = limits_.peerOptions();
    try {
        auto client =
            ClientFactory::getClient<ActivityProviderCallbackClient>(callback.device, callback.callbackService, options);
        std::vector<TPActivity> activities = store_->getActivities();
        Device self = stackPlatform().localDevice();
        TPLOGD("Sending activities to device [%s]", toString(callback).c_str());
        for (const TPActivity& activity : activities) {
            TPLOGD("\t%s", toString(activity).c_str());
        }
        client->activitiesFound(self, activities);
    } catch (const TTransportException&) {
        TPLOGE("** Error accessing Activity Provider at %s", toString(callback).c_str());
    } catch (const tidelink::base::Exception&) {
        // The client factory refused the callback's device before connecting.
        TPLOGE("** Error accessing Activity Provider at %s", toString(callback).c_str());
    }
}

void ActivityProviderHandler::subscribeToChanges(ActivityProviderSubscription& _return,
                                                 const DeviceCallback& subscriber) {
    TPLOGI("ActivityProvider::subscribeToChanges");
    // The subscription manager creates the subscription and its id; this handler keeps neither.
    _return = subscriptionManager_->subscribeToChanges(subscriber);
}

void ActivityProviderHandler::renewSubscription(ActivityProviderSubscription& _return,
                                                const std::string& subscriptionId) {
    TPLOGI("ActivityProvider::renewSubscription");
    _return = subscriptionManager_->renewSubscription(subscriptionId);
}

void ActivityProviderHandler::cancelSubscription(const std::string& subscriptionId) {
    TPLOGI("ActivityProvider::cancelSubscription");
    // Cancelling is likewise handed to the subscription manager unchanged.
    subscriptionManager_->cancelSubscription(subscriptionId);
}

int32_t ActivityProviderHandler::changeActivityAccessLevel(const Device&, const BasicActivityKey&, int32_t) {
    TPLOGI("ActivityProvider::changeActivityAccessLevel");
    // Every request is refused with the same result, whatever device, key or level it names.
    return ActivityAccessChangeResult::FAILURE_NO_PERMISSION_TO_MODIFY;
}

} // namespace tidelink::service::activity
