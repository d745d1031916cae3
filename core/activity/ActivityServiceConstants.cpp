/*
 * Holds one shared set of activity service ids, built on the first call to get() as a
 * function-local static, and makes the registrar and provider descriptions from it. Both
 * descriptions go through the same helper, so they differ only in sid and friendly name, and both
 * have access level 0.
 */
#include "core/activity/ActivityServiceConstants.h"

namespace tidelink::service::activity {

namespace {

Description makeDescription(const std::string& sid, const std::string& friendlyName) {
    Description description;
    description.__set_sid(sid);
    description.__set_friendlyName(friendlyName);
    description.__set_accessLevel(0);
    return description;
}

} // namespace

const ActivityServiceConstants& ActivityServiceConstants::get() {
    static const ActivityServiceConstants constants;
    return constants;
}

Description makeActivityRegistrarDescription() {
    return makeDescription(ActivityServiceConstants::get().registrarServiceId, "Activity Registrar");
}

Description makeActivityProviderDescription() {
    return makeDescription(ActivityServiceConstants::get().providerServiceId, "Activity Provider");
}

} // namespace tidelink::service::activity
