/*
 * Serves the group's fixed names from one lazily built constant instance, and builds the two
 * service Descriptions from them with their access levels.
 */
#include "dac/TpenConstants.h"

namespace tidelink::service::event {

const TpenConstants& TpenConstants::get() {
    // Allocated once under guarded static initialisation and never deleted, so references stay
    // valid through shutdown.
    static const TpenConstants* constants = new TpenConstants();
    return *constants;
}

namespace {

Description describe(const std::string& sid, const std::string& name, int32_t accessLevel) {
    Description description;
    description.sid = sid;
    description.friendlyName = name;
    description.accessLevel = accessLevel;
    // Security, flags and version are set to 0 so that no field of a fresh Description is left to
    // chance.
    description.security = 0;
    description.flags = 0;
    description.version = 0;
    return description;
}

} // namespace

Description getPropertyBrokerDescription() {
    const auto& constants = TpenConstants::get();
    return describe(constants.brokerSid, constants.brokerName, AccessLevel::LOCAL);
}

Description getPropertySubscriptionManagerDescription() {
    const auto& constants = TpenConstants::get();
    return describe(constants.subscriptionManagerSid, constants.subscriptionManagerName, AccessLevel::ALL);
}

} // namespace tidelink::service::event
