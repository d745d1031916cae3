/*
 * Stores the given service id as the filter's sid and leaves the other fields at their defaults.
 */
#include "sdk/thrift/core/InitializedDescriptionFilter.h"

namespace tidelink::service {

InitializedDescriptionFilter::InitializedDescriptionFilter(const std::string& serviceId) {
    sid = serviceId;
}

} // namespace tidelink::service
