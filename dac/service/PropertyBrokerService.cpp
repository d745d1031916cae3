/*
 * Implements the broker's service calls on top of PubSubTracker and runs them in a Thrift simple
 * server. Publishers register, change or deregister properties. Changes and deregistration look up
 * the affected callbacks in the tracker under its lock, then call each subscriber outside it
 * through tell. Each call opens a fresh client with the configured timeouts. Server start
 * registers with the registrar before the thread runs; stop deregisters before the thread is
 * stopped.
 */
#include "dac/service/PropertyBrokerService.h"

#include "dac/PubSubTracker.h"
#include "dac/TpenConstants.h"
#include "dac/service/RegistrarRegistration.h"
#include "interfaces/tpen/PropertyChangeCallback.h"
#include "sdk/cpp/base/LogUtils.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/core/ClientFactory.h"
#include "sdk/cpp/core/StackPlatform.h"
#include "sdk/cpp/core/TTransportManager.h"
#include "sdk/thrift/core/BaseThriftServer.h"
#include "sdk/thrift/core/GuardedProcessor.h"
#include "sdk/thrift/core/LimitedBinaryProtocolFactory.h"
#include "sdk/thrift/core/PerMessageBufferedTransport.h"
#include "sdk/thrift/core/RecordPrinters.h"

#include <thrift/server/TSimpleServer.h>
#include <thrift/transport/TServerSocket.h>

#include <string>
#include <utility>

namespace {
constexpr char kLogTag[] = "PropertyBrokerService";
}

namespace tidelink::service::event {

PropertyBrokerService::PropertyBrokerService(PubSubTracker& tracker, std::function<Device()> localDevice,
                                             const Limits& limits)
    : tracker_(tracker), localDevice_(std::move(localDevice)), limits_(limits) {}

int32_t PropertyBrokerService::registerProperties(const Description& publisher, const std::vector<Property>& properties,
                                                  const Device& /*publishingDevice*/) {
    TPLOGI("Register properties. Publisher=%s", publisher.sid.c_str());
    tracker_.registerProperties(publisher, properties);
    // The tracker call reports no outcome, so registration always answers SUCCESSFUL, even for
    // keys already present.
    return PropertyBrokerResult::SUCCESSFUL;
}

int32_t PropertyBrokerService::registerExtendedProperties(const Description& /*publisher*/,
                                                          const std::vector<Property>& /*properties*/,
                                                          const Device& /*publishingDevice*/) {
    // Extended properties are not handled; the call always answers UNSUCCESSFUL and stores
    // nothing.
    return PropertyBrokerResult::UNSUCCESSFUL;
}

int32_t PropertyBrokerService::deregisterAllProperties(const Description& publisher, const Device& /*publishingDevice*/) {
    TPLOGI("De-register all properties. Publisher SID=%s", publisher.sid.c_str());
    // The publisher is removed before anyone is told. If notifications then fail, the publisher is
    // still gone.
    auto callbacks = tracker_.removePublisher(publisher, tracker_.now());
    // The local device is read once and sent as the sender in every notification of this call.
    Device self = localDevice_();
    std::exception_ptr firstFailure;
    for (const auto& callback : callbacks) {
        TPLOGI("Notifying callback for deregisterAllProperties. Callback_sid=%s, Device_UUID=%s",
               callback.callbackService.sid.c_str(), callback.device.uuid.c_str());
        // The lambda captures by reference, which is sound only because tell runs it before
        // returning.
        tell("deregisterAllProperties", callback,
             [&](PropertyChangeCallbackClient& client) { client.publisherDeregistered(self, publisher); }, firstFailure);
    }
    if (firstFailure) {
        std::rethrow_exception(firstFailure);
    }
    return PropertyBrokerResult::SUCCESSFUL;
}

int32_t PropertyBrokerService::publisherPropertiesChanged(const Description& publisher,
                                                          const std::vector<Property>& properties,
                                                          const Device& /*publishingDevice*/) {
    TPLOGI("Properties changed. Publisher SID=%s", publisher.sid.c_str());
    // Stored values are updated first. The filtering below uses the incoming `properties`, so keys
    // unknown to the publisher are neither stored nor sent.
    tracker_.publisherPropertiesChanged(publisher, properties);
    auto notifiable = tracker_.getNotifiableSubscribers(publisher, properties, tracker_.now());
    Device self = localDevice_();
    std::exception_ptr firstFailure;
    // Callbacks come out in the map's key order, one call per callback with all its changed
    // properties.
    for (const auto& entry : notifiable) {
        const auto& callback = entry.first;
        const auto& changed = entry.second;
        TPLOGI("Notifying callback for publisherPropertiesChanged. Callback_sid=%s, Device_UUID=%s",
               toString(callback.callbackService).c_str(), toString(callback.device).c_str());
        tell("publisherPropertiesChanged", callback,
             [&](PropertyChangeCallbackClient& client) { client.onPropertiesChanged(self, publisher, changed); },
             firstFailure);
    }
    if (firstFailure) {
        std::rethrow_exception(firstFailure);
    }
    return PropertyBrokerResult::SUCCESSFUL;
}

namespace {

// Only inside a handler: there the failure being handled is current.
void keepFirst(std::exception_ptr& firstFailure) {
    if (!firstFailure) {
        // Keeps the failure of the earliest subscriber in loop order; later failures are only
        // logged.
        firstFailure = std::current_exception();
    }
}

} // namespace

// One unreachable subscriber must not hide the change from the others: all
// are told, and the publisher's call then fails with the first failure.
void PropertyBrokerService::tell(const char* operation, const DeviceCallback& callback,
                                 const std::function<void(PropertyChangeCallbackClient&)>& send,
                                 std::exception_ptr& firstFailure) {
    // The limits are passed as decimal strings under the option names the client factory reads.
    ClientFactory::OptionMap options = {{"CONNECT_TIMEOUT", std::to_string(limits_.callbackConnectTimeoutMs)},
                                        {"READ_TIMEOUT", std::to_string(limits_.callbackReadTimeoutMs)},
                                        {"WRITE_TIMEOUT", std::to_string(limits_.callbackWriteTimeoutMs)}};
    try {
        // A new client is made for every notification. A connect failure is caught like a send
        // failure.
        auto client = ClientFactory::getClient<PropertyChangeCallbackClient>(callback.device, callback.callbackService,
                                                                             options);
        send(*client);
        return;
    } catch (const std::exception& e) {
        tidelink::base::printStackTrace(e.what());
        keepFirst(firstFailure);
    } catch (const std::string& text) {
        tidelink::base::printStackTrace(text.c_str());
        keepFirst(firstFailure);
    } catch (const char* text) {
        tidelink::base::printStackTrace(text);
        keepFirst(firstFailure);
    } catch (...) {
        // A thrown value of an unknown type has no text to print, so only the operation name is
        // logged.
        TPLOGE("Uncaught Exception in %s. Trace not possible.", operation);
        keepFirst(firstFailure);
    }
}

ThreadHandle newPropertyBrokerServer(const PropertyBrokerService::Limits& limits) {
    Description description = getPropertyBrokerDescription();
    // The handler shares the process-wide tracker, so a restarted server sees the earlier
    // registrations and subscriptions.
    auto handler = std::make_shared<PropertyBrokerService>(
        PubSubTracker::instance(), [] { return stackPlatform().localDevice(); }, limits);
    auto processor = guardProcessor(std::make_shared<PropertyBrokerProcessor>(handler));
    auto serverTransport = TTransportManager().getInternalServerTransport(description);
    // The receive timeout is set only when the transport really is a TServerSocket; other
    // transports keep their own.
    if (auto* socket = dynamic_cast<apache::thrift::transport::TServerSocket*>(serverTransport.get())) {
        socket->setRecvTimeout(limits.receiveTimeoutMs);
    }
    // Registration with the registrar happens before the server thread exists.
    registerServiceWithRegistrar(description);
    TPLOGI("Instantiating Property Broker Server...");
    auto* server = new apache::thrift::server::TSimpleServer(processor, serverTransport,
                                                             std::make_shared<PerMessageBufferedTransportFactory>(),
                                                             std::make_shared<LimitedBinaryProtocolFactory>());
    return makeThriftServerThread(server);
}

void stopPropertyBrokerServer(ThreadHandle& thread) {
    // Deregistering first takes the service out of the registrar before its thread stops.
    deregisterServiceFromRegistrar(getPropertyBrokerDescription());
    TPLOGI("Deregistered Property Broker Server...");
    stopThriftServerThread(thread);
    TPLOGI("Stopped Property Broker Server...");
}

} // namespace tidelink::service::event
