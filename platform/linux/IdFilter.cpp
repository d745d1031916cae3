/*
 * An endpoint passes this filter only when its description's sid equals serviceId_.
 */
#include "platform/linux/ServiceEndpointFilter.h"

namespace tideplay {

bool IdFilter::matches(const ServiceEndpoint& endpoint) { return endpoint.getDescription().sid == serviceId_; }

} // namespace tideplay
