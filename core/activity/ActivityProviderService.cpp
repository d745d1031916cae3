/*
 * Fills in the description's sid and friendly name from the activity service constants at
 * construction.
 */
#include "core/activity/ActivityProviderService.h"

#include "core/activity/ActivityServiceConstants.h"

namespace tidelink::service::activity {

ActivityProviderService::ActivityProviderService() {
    __set_sid(ActivityServiceConstants::get().providerServiceId);
    __set_friendlyName(ActivityServiceConstants::get().providerName);
}

} // namespace tidelink::service::activity
