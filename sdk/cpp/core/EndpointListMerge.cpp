/*
 * Merges endpoint lists by appending each incoming endpoint that does not equal one already in the
 * target.
 */
#include "sdk/cpp/core/EndpointListMerge.h"

#include "sdk/cpp/base/Logger.h"

#include <algorithm>

namespace tidelink::service {

namespace {
// Logs as the rest of the merge family does.
constexpr char kLogTag[] = "thrift-utils";
} // namespace


bool merge(std::vector<Endpoint>& target, const std::vector<Endpoint>& incoming) {
    bool changed = false;
    for (const Endpoint& endpoint : incoming) {
        // The search also covers endpoints appended earlier in this call, so equal duplicates
        // within incoming are added once. An exception from equals leaves earlier appends in
        // place.
        const bool known = std::any_of(target.begin(), target.end(),
                                       [&endpoint](const Endpoint& stored) { return stored.equals(endpoint); });
        if (!known) {
            TPLOGD("merged: adding endpoint %s", endpoint.str().c_str());
            target.push_back(endpoint);
            changed = true;
        }
    }
    return changed;
}

} // namespace tidelink::service
