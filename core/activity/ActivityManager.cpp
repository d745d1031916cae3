/*
 * Starts and stops the activity group around one long-lived ActivityManager. newActivityManager
 * builds the subscription manager and both Thrift servers over the manager's shared store. It
 * records the subscription manager last, so the group counts as running only after every part was
 * built. stopActivityManager tears everything down in reverse and clears that pointer so a new
 * start is allowed.
 */
#include "core/activity/ActivityManager.h"

#include "core/activity/ActivityMessage.h"
#include "core/activity/ActivityProviderHandler.h"
#include "core/activity/ActivityRegistrarHandler.h"
#include "core/activity/ActivityServiceConstants.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/thrift/core/BaseThriftServer.h"
#include "sdk/thrift/core/GuardedProcessor.h"
#include "sdk/thrift/core/LimitedBinaryProtocolFactory.h"
#include "sdk/thrift/core/PerMessageBufferedTransport.h"

#include <thrift/server/TSimpleServer.h>
#include <thrift/transport/TServerSocket.h>

namespace {
constexpr char kLogTag[] = "am";
}

namespace tidelink::service::activity {

using apache::thrift::TProcessor;
using apache::thrift::server::TSimpleServer;
using tidelink::base::InternalException;

namespace {

// One connection at a time, each read bounded.
ThreadHandle makeServerThread(TTransportManager& transports, const Description& service,
                              std::shared_ptr<TProcessor> processor, const ActivityLimits& limits) {
    // The receive timeout applies only when the internal transport is a TServerSocket; any other
    // transport keeps its own read behaviour.
    auto serverTransport = transports.getInternalServerTransport(service);
    if (auto* socket = dynamic_cast<apache::thrift::transport::TServerSocket*>(serverTransport.get())) {
        socket->setRecvTimeout(limits.receiveTimeoutMs);
    }
    auto* server = new TSimpleServer(guardProcessor(std::move(processor)), serverTransport,
                                     std::make_shared<PerMessageBufferedTransportFactory>(),
                                     std::make_shared<LimitedBinaryProtocolFactory>());
    return makeThriftServerThread(server);
}

} // namespace

ActivityManager::ActivityManager() : store_(std::make_shared<ActivityStore>()) {}

ActivityManager& ActivityManager::getInstance() {
    // Never destroyed: its servers' sockets and the store outlive any start.
    static ActivityManager* instance = new ActivityManager();
    return *instance;
}

std::shared_ptr<ActivityStore> ActivityManager::store() const { return store_; }

std::shared_ptr<ActivitySubscriptionManager> ActivityManager::subscriptionManager() {
    std::lock_guard lock(mutex_);
    return subscriptionManager_;
}

std::vector<ThreadHandle> newActivityManager(std::shared_ptr<ActivityExpiryTimer> timer, const ActivityLimits& limits) {
    TPLOGI("Instantiating ActivityManager server...");
    ActivityManager& manager = ActivityManager::getInstance();
    // The lock spans the whole build, so two concurrent starts cannot both pass the running check.
    // A throw while building leaves the group not running.
    std::lock_guard lock(manager.mutex_);
    if (manager.subscriptionManager_) {
        throw InternalException("ActivityManager is already running");
    }
    auto subscriptions = std::make_shared<ActivitySubscriptionManager>(manager.store_, std::move(timer), limits);
    std::vector<ThreadHandle> threads;
    threads.push_back(makeServerThread(
        manager.transportManager_, makeActivityRegistrarDescription(),
        std::make_shared<ActivityRegistrarProcessor>(std::make_shared<ActivityRegistrarHandler>(manager.store_, limits)),
        limits));
    threads.push_back(makeServerThread(manager.transportManager_, makeActivityProviderDescription(),
                                       std::make_shared<ActivityProviderProcessor>(std::make_shared<ActivityProviderHandler>(
                                           manager.store_, subscriptions, limits)),
                                       limits));
    // The third handle runs the subscription manager itself.
    threads.emplace_back(subscriptions);
    manager.subscriptionManager_ = subscriptions;
    return threads;
}

void stopActivityManager(std::vector<ThreadHandle>& threads) {
    TPLOGI("Stopping ActivityManager server...");
    // The indices are fixed by newActivityManager: 0 is the registrar server, 1 the provider
    // server and 2 the subscription manager.
    if (threads.size() != 3) {
        throw InternalException("stopActivityManager needs the three threads of newActivityManager");
    }
    ActivityManager& manager = ActivityManager::getInstance();
    std::shared_ptr<ActivitySubscriptionManager> subscriptions = manager.subscriptionManager();
    if (subscriptions) {
        // Exit is posted before stop so it is not dropped; it ends the loop that threads[2] runs.
        subscriptions->post(new ActivityMessage(ActivityMessage::Exit));
        // Later posts (a late expiry, a store change) are dropped.
        subscriptions->stop();
    }
    // The provider's server stops before the registrar's, the reverse of the start order.
    stopThriftServerThread(threads[1]);
    stopThriftServerThread(threads[0]);
    threads[2].join();
    // The servers go with their threads; the provider deregisters itself.
    threads.clear();
    // Subscriptions and store are emptied only after every thread has stopped and the handlers are
    // gone.
    if (subscriptions) {
        subscriptions->clear();
    }
    manager.store_->clear();
    // The pointer is reset last, under the lock, so the group counts as running until teardown is
    // complete.
    std::lock_guard lock(manager.mutex_);
    manager.subscriptionManager_.reset();
}

} // namespace tidelink::service::activity
