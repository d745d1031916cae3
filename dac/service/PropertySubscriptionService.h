#pragma once

#include "interfaces/core/core_types.h"
#include "interfaces/tpen/PropertySubscriptionManager.h"
#include "sdk/thrift/core/ThreadHandle.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tidelink::service::event {

class PubSubTracker;

// "zove.tpen.sub": subscribers on this device or the LAN subscribe, renew
// and cancel. Every outcome is a reply code; all state lives in the
// tracker.
class PropertySubscriptionService : public PropertySubscriptionManagerIf {
public:
    struct Limits {
        // The server takes one connection at a time and faces the LAN: a
        // silent peer must let go of it.
        int receiveTimeoutMs = 5000;
    };

    explicit PropertySubscriptionService(PubSubTracker& tracker);

    void subscribeListener(SubscriptionReply& _return, const Description& publisher, const DeviceCallback& callback,
                           const std::vector<PropertySubscriptionInfo>& properties) override;
    void renewSubscription(SubscriptionReply& _return, const std::string& subscriptionId) override;
    int32_t cancelSubscription(const std::string& subscriptionId) override;

private:
    PubSubTracker& tracker_;
};

// The subscription manager's server on its unix socket, registered with the
// registrar, on a thread not yet started.
ThreadHandle newPropertySubscriptionManagerServer(const PropertySubscriptionService::Limits& limits = {});

// Withdraws the service from the registrar and stops its server; returns
// once the serve loop has ended.
void stopPropertySubscriptionServer(ThreadHandle& thread);

} // namespace tidelink::service::event
