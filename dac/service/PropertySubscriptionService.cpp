/*
 * Serves the subscription manager: each of the three calls logs its arguments, passes them to the
 * shared PubSubTracker and returns the tracker's reply unchanged. The server setup builds one
 * handler on the tracker's process-wide instance and guards its processor. It takes the internal
 * server transport for the service's description and registers that description with the
 * registrar. It then wraps them in a TSimpleServer and hands that to a server thread. Stopping
 * withdraws the registration before the serve loop is stopped.
 */
#include "dac/service/PropertySubscriptionService.h"

#include "dac/PubSubTracker.h"
#include "dac/TpenConstants.h"
#include "dac/service/RegistrarRegistration.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/core/TTransportManager.h"
#include "sdk/thrift/core/BaseThriftServer.h"
#include "sdk/thrift/core/GuardedProcessor.h"
#include "sdk/thrift/core/LimitedBinaryProtocolFactory.h"
#include "sdk/thrift/core/PerMessageBufferedTransport.h"
#include "sdk/thrift/core/RecordPrinters.h"

#include <thrift/server/TSimpleServer.h>
#include <thrift/transport/TServerSocket.h>

namespace {
constexpr char kLogTag[] = "PropertySubscriptionService";
}

namespace tidelink::service::event {

PropertySubscriptionService::PropertySubscriptionService(PubSubTracker& tracker) : tracker_(tracker) {}

void PropertySubscriptionService::subscribeListener(SubscriptionReply& _return, const Description& publisher,
                                                    const DeviceCallback& callback,
                                                    const std::vector<PropertySubscriptionInfo>& properties) {
    TPLOGI("Subscribe listener with callback=%s and device=%s", toString(callback.callbackService).c_str(),
           toString(callback.device).c_str());
    // The tracker alone decides the reply, including for an unknown publisher or an empty property
    // list.
    _return = tracker_.addSubscriber(publisher, callback, properties);
}

void PropertySubscriptionService::renewSubscription(SubscriptionReply& _return, const std::string& subscriptionId) {
    TPLOGI("Renew subscription with id=%s", subscriptionId.c_str());
    _return = tracker_.renewSubscriber(subscriptionId);
}

int32_t PropertySubscriptionService::cancelSubscription(const std::string& subscriptionId) {
    TPLOGI("Cancel subscription with id=%s", subscriptionId.c_str());
    // Whatever removeSubscriber finds, the reply is SUCCESSFUL once it returns; a throw from it
    // propagates instead.
    tracker_.removeSubscriber(subscriptionId);
    return PropertyBrokerResult::SUCCESSFUL;
}

ThreadHandle newPropertySubscriptionManagerServer(const PropertySubscriptionService::Limits& limits) {
    Description description = getPropertySubscriptionManagerDescription();
    auto handler = std::make_shared<PropertySubscriptionService>(PubSubTracker::instance());
    auto processor = guardProcessor(std::make_shared<PropertySubscriptionManagerProcessor>(handler));
    auto serverTransport = TTransportManager().getInternalServerTransport(description);
    // The receive timeout is applied only when the transport is a TServerSocket; any other
    // transport keeps its own timeouts.
    if (auto* socket = dynamic_cast<apache::thrift::transport::TServerSocket*>(serverTransport.get())) {
        socket->setRecvTimeout(limits.receiveTimeoutMs);
    }
    // Registering before the server exists means a registrar failure throws out of here and no
    // server thread is made.
    registerServiceWithRegistrar(description);
    TPLOGI("Instantiating Property Subscription Manager Server...");
    auto* server = new apache::thrift::server::TSimpleServer(processor, serverTransport,
                                                             std::make_shared<PerMessageBufferedTransportFactory>(),
                                                             std::make_shared<LimitedBinaryProtocolFactory>());
    return makeThriftServerThread(server);
}

void stopPropertySubscriptionServer(ThreadHandle& thread) {
    // Withdrawing first stops the registrar naming the service before its socket stops answering.
    deregisterServiceFromRegistrar(getPropertySubscriptionManagerDescription());
    TPLOGI("Deregistered Property Subscription Manager Server...");
    stopThriftServerThread(thread);
    TPLOGI("Stopped Property Subscription Manager Server...");
}

} // namespace tidelink::service::event
