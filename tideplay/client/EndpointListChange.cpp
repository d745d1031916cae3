/*
 * Removed is endpointsMissingFrom(previous, current) and added is the same call with the two lists
 * swapped, so both sides follow one rule.
 */
#include "tideplay/client/EndpointListChange.h"

namespace tideplay {

EndpointListChange EndpointListChange::between(const std::vector<ServiceEndpoint>& previous,
                                               const std::vector<ServiceEndpoint>& current) {
    return EndpointListChange{endpointsMissingFrom(previous, current), endpointsMissingFrom(current, previous)};
}

} // namespace tideplay
