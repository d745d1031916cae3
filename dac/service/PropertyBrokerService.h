#pragma once

#include "interfaces/core/core_types.h"
#include "interfaces/tpen/PropertyBroker.h"
#include "sdk/thrift/core/ThreadHandle.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace tidelink::service::event {

class PropertyChangeCallbackClient;
class PubSubTracker;

// "zove.tpen.brok": this device's publishers register their properties,
// report changes and withdraw; each subscriber to be told is called back
// within the publisher's call. All state lives in the tracker.
class PropertyBrokerService : public PropertyBrokerIf {
public:
    struct Limits {
        // A subscriber that accepts and then stalls must not hold the broker
        // (and every later publisher's call) for good.
        int callbackConnectTimeoutMs = 5000;
        int callbackReadTimeoutMs = 15000;
        int callbackWriteTimeoutMs = 15000;
        // The longest a publisher's connection may sit silent.
        int receiveTimeoutMs = 15000;
    };

    // `localDevice` names this device to the subscribers.
    PropertyBrokerService(PubSubTracker& tracker, std::function<Device()> localDevice, const Limits& limits);

    int32_t registerProperties(const Description& publisher, const std::vector<Property>& properties,
                               const Device& publishingDevice) override;
    int32_t registerExtendedProperties(const Description& publisher, const std::vector<Property>& properties,
                                       const Device& publishingDevice) override;
    int32_t deregisterAllProperties(const Description& publisher, const Device& publishingDevice) override;
    int32_t publisherPropertiesChanged(const Description& publisher, const std::vector<Property>& properties,
                                       const Device& publishingDevice) override;

private:
    // Runs `send` for one callback; a failure is logged and kept when it is
    // the call's first.
    void tell(const char* operation, const DeviceCallback& callback,
              const std::function<void(PropertyChangeCallbackClient&)>& send, std::exception_ptr& firstFailure);

    PubSubTracker& tracker_;
    std::function<Device()> localDevice_;
    Limits limits_;
};

// The broker server on its unix socket, registered with the registrar, on a
// thread not yet started.
ThreadHandle newPropertyBrokerServer(const PropertyBrokerService::Limits& limits = {});

// Withdraws the broker from the registrar and stops its server; returns once
// the serve loop has ended.
void stopPropertyBrokerServer(ThreadHandle& thread);

} // namespace tidelink::service::event
