/*
 * Runs a message thread that passes store changes on to subscribers and ends subscriptions whose
 * lifetime runs out. Callers on other threads subscribe, renew and cancel under mutex_. Each
 * subscribe or renew schedules a new expiry task with a fresh serial, keeps it in pending_ and in
 * the timer, and withdraws the task it replaces. Expiries and activity changes arrive as
 * ActivityMessages, which dispatch turns into calls on this thread. Notifications copy the
 * subscription map first, so their network calls run without mutex_ held.
 */
#include "core/activity/ActivitySubscriptionManager.h"

#include "core/activity/ActivityMessage.h"
#include "core/messaging/SystemMessage.h"
#include "interfaces/activity/ActivityProviderCallback.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/ThreadName.h"
#include "sdk/cpp/core/ClientFactory.h"
#include "sdk/cpp/core/StackPlatform.h"
#include "sdk/thrift/core/ActivityRecordPrinters.h"
#include "sdk/thrift/core/RecordPrinters.h"

#include <thrift/transport/TTransportException.h>

#include <stdexcept>
#include <vector>

namespace {
constexpr char kLogTag[] = "am";
}

namespace tidelink::service::activity {

using apache::thrift::transport::TTransportException;
using tidelink::service::toString;

// Throws InternalException without a timer, since every subscription needs one to schedule its
// expiry.
ActivitySubscriptionManager::ActivitySubscriptionManager(std::shared_ptr<ActivityStore> store,
                                                         std::shared_ptr<ActivityExpiryTimer> timer,
                                                         const ActivityLimits& limits)
    : MessageableThread("activity-subscription-mgr"), store_(std::move(store)), timer_(std::move(timer)),
      limits_(limits) {
    if (!timer_) {
        throw tidelink::base::InternalException("no expiry timer");
    }
}

ActivitySubscriptionManager::~ActivitySubscriptionManager() = default;

void ActivitySubscriptionManager::run() {
    tidelink::base::setCurrentThreadName(getName());
    TPLOGI("Starting ActivitySubscriptionManager server...");
    processMessages();
    TPLOGI("ActivitySubscriptionManager server exited");
}

// Takes ownership of the message and deletes it on return, whatever its type. A null or unknown
// message is skipped with true. False is returned only for an Exit code, whether it comes as a
// SystemMessage or as an ActivityMessage.
bool ActivitySubscriptionManager::dispatch(tidelink::base::Message* message) {
    std::unique_ptr<tidelink::base::Message> owned(message);
    if (!owned) {
        return true;
    }
    TPLOGI("subsMgr: dispatch=%s", owned->name());
    if (auto* system = dynamic_cast<tidelink::base::SystemMessage*>(owned.get())) {
        return system->getCode() != tidelink::base::SystemMessage::Exit;
    }
    auto* coded = dynamic_cast<ActivityMessage*>(owned.get());
    if (!coded) {
        return true;
    }
    switch (coded->getCode()) {
    case ActivityMessage::ExpiredSubscription:
        expire(coded->getPositional<std::string>(0), coded->getPositional<uint64_t>(1));
        break;
    case ActivityMessage::ActivityAdded:
        activityAdded(coded->getPositional<Device>(0), coded->getPositional<TPActivity>(1));
        break;
    case ActivityMessage::ActivityRemoved:
        activityRemoved(coded->getPositional<Device>(0), coded->getPositional<BasicActivityKey>(1));
        break;
    case ActivityMessage::Exit:
        return false;
    default:
        break;
    }
    return true;
}

// The reply to a subscribe or renew: the id, the configured lifetime in milliseconds and this
// device as publisher.
ActivityProviderSubscription ActivitySubscriptionManager::answer(const std::string& id) const {
    ActivityProviderSubscription subscription;
    subscription.__set_subscriptionId(id);
    subscription.__set_expirationTimeInMillis(limits_.subscriptionLifetime.count());
    subscription.__set_publisher(stackPlatform().localDevice());
    return subscription;
}

ActivityProviderSubscription ActivitySubscriptionManager::subscribeToChanges(const DeviceCallback& subscriber) {
    const std::string id = subscriber.callbackService.sid;
    TPLOGI("SubscribeToChanges: subscriber=%s, id-issued=%s", toString(subscriber).c_str(), id.c_str());
    {
        std::lock_guard lock(mutex_);
        auto held = subscriptions_.find(id);
        if (held != subscriptions_.end()) {
            withdraw(held->second.expiry);
        }
        // Assigning through operator[] replaces the whole entry, so the old subscriber and its
        // expiry go together; the new task gets the next serial.
        subscriptions_[id] = ActivitySubscription{subscriber, scheduleExpiry(id)};
    }
    return answer(id);
}

ActivityProviderSubscription ActivitySubscriptionManager::renewSubscription(const std::string& id) {
    TPLOGI("Renew subscription: id=%s", id.c_str());
    {
        std::lock_guard lock(mutex_);
        auto held = subscriptions_.find(id);
        if (held == subscriptions_.end()) {
            throw std::out_of_range("map::at:  key not found");
        }
        // The old task leaves the timer and pending_ before the new one is scheduled. If the old
        // task has already fired, its serial no longer matches the stored expiry, so expire()
        // leaves the renewed subscription alone.
        withdraw(held->second.expiry);
        held->second.expiry = scheduleExpiry(id);
    }
    return answer(id);
}

void ActivitySubscriptionManager::cancelSubscription(const std::string& id) {
    TPLOGI("Cancel subscription: id=%s", id.c_str());
    std::lock_guard lock(mutex_);
    // Its expiry stays scheduled; when it runs it finds nothing to end.
    subscriptions_.erase(id);
}

void ActivitySubscriptionManager::clear() {
    std::lock_guard lock(mutex_);
    // Every pending task is taken out of the timer, including those of cancelled subscriptions, so
    // nothing scheduled here is left waiting once the maps are emptied.
    for (auto& [serial, task] : pending_) {
        timer_->remove(task);
    }
    pending_.clear();
    subscriptions_.clear();
}

size_t ActivitySubscriptionManager::subscriptionCount() {
    std::lock_guard lock(mutex_);
    return subscriptions_.size();
}

std::shared_ptr<ActivityExpireCallback> ActivitySubscriptionManager::scheduleExpiry(const std::string& id) {
    // nextSerial_ is only touched from subscribe and renew with mutex_ held, so serials are unique
    // and increasing. The task holds this manager weakly, which needs a shared owner; without one,
    // weak_from_this is empty.
    auto task = std::make_shared<ActivityExpireCallback>(weak_from_this(), id, nextSerial_++);
    pending_[task->serial()] = task;
    timer_->add(task, limits_.subscriptionLifetime);
    return task;
}

void ActivitySubscriptionManager::withdraw(const std::shared_ptr<ActivityExpireCallback>& task) {
    if (!task) {
        return;
    }
    timer_->remove(task);
    pending_.erase(task->serial());
}

// The serial decides: the id's subscription ends only if its current expiry is this very task.
// Example: id "a" subscribes with serial 1, then renews to serial 2. If serial 1's message still
// arrives, 1 differs from 2 and "a" stays, but pending_ drops entry 1 either way.
void ActivitySubscriptionManager::expire(const std::string& id, uint64_t serial) {
    TPLOGI("Expired subscription: id=%s", id.c_str());
    std::lock_guard lock(mutex_);
    pending_.erase(serial);
    auto held = subscriptions_.find(id);
    if (held != subscriptions_.end() && held->second.expiry && held->second.expiry->serial() == serial) {
        subscriptions_.erase(held);
    }
}

// Returned by value, so callers can iterate and make remote calls after the lock is released.
std::map<std::string, ActivitySubscription> ActivitySubscriptionManager::snapshot() {
    std::lock_guard lock(mutex_);
    return subscriptions_;
}

template <typename Send>
void ActivitySubscriptionManager::notifyAll(const std::map<std::string, ActivitySubscription>& subscriptions,
                                            const Send& send) {
    // The options are taken from the limits once per notification round and reused for every
    // subscriber's client.
    const ClientFactory::OptionMap options = limits_.peerOptions();
    for (const auto& [id, subscription] : subscriptions) {
        const DeviceCallback& subscriber = subscription.subscriber;
        try {
            auto client = ClientFactory::getClient<ActivityProviderCallbackClient>(
                subscriber.device, subscriber.callbackService, options);
            send(*client);
        } catch (const TTransportException& e) {
            TPLOGE("Connection to ActivityProviderCallback failed: exc=%s, callback=%s", e.what(),
                   toString(subscriber).c_str());
        } catch (const std::exception&) {
            TPLOGE("** exception: callback=%s", toString(subscriber).c_str());
        }
    }
}

void ActivitySubscriptionManager::activityAdded(const Device& origin, const TPActivity& activity) {
    auto subscriptions = snapshot();
    TPLOGI("Activity added num-updating=%zd, activity=%s", subscriptions.size(), toString(activity).c_str());
    notifyAll(subscriptions, [&](ActivityProviderCallbackClient& client) { client.activityAdded(origin, activity); });
}

void ActivitySubscriptionManager::activityRemoved(const Device& origin, const BasicActivityKey& key) {
    auto subscriptions = snapshot();
    TPLOGI("Activity removed num-updating=%zd, activityKey=%s", subscriptions.size(), toString(key).c_str());
    notifyAll(subscriptions, [&](ActivityProviderCallbackClient& client) { client.activityRemoved(origin, key); });
}

} // namespace tidelink::service::activity
