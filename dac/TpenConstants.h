#pragma once

#include "interfaces/core/core_types.h"

#include <string>

namespace tidelink::service::event {

// The property-event group's service identities. Made once, never changed
// and never destroyed, so any thread may read it at any time.
struct TpenConstants {
    static const TpenConstants& get();

    std::string brokerSid = "zove.tpen.brok";
    std::string brokerName = "PropertyBroker";
    std::string subscriptionManagerSid = "zove.tpen.sub";
    std::string subscriptionManagerName = "PropertySubscriptionManager";
    std::string allAvailableProperties = "com.zove.tidelink.ALL_AVAILABLE_PROPERTIES";
};

// Built fresh on every call, optional fields unset. The broker serves only
// this device's publishers (LOCAL); the subscription manager faces the LAN.
Description getPropertyBrokerDescription();
Description getPropertySubscriptionManagerDescription();

} // namespace tidelink::service::event
